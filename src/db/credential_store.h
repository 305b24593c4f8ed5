#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace vesko {

// The four secret settings keys live here, never in the settings table.
bool is_credential_key(std::string_view key);
inline constexpr std::string_view kCredentialKeys[] = {"backend_token", "backend_refresh_token", "pos_token",
                                                       "pos_refresh_token"};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry's text, nullopt when there is none, or the store's description of a failure.
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;
  virtual Result<void> set(std::string_view key, std::string_view value) = 0;
  // Removing an absent entry is no error.
  virtual Result<void> erase(std::string_view key) = 0;
};

// For tests and for runs without a Secret Service.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view key) override;
  Result<void> set(std::string_view key, std::string_view value) override;
  Result<void> erase(std::string_view key) override;
  // Makes every call fail with this text (to test refusals).
  void fail_with(std::optional<std::string> text) {
    std::lock_guard<std::mutex> l(mu_);
    failure_ = std::move(text);
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<std::string> failure_;
};

// The desktop's Secret Service (gnome-keyring and the like) through libsecret.
// Entries are filed under the application identifier with the key as attribute.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string application_id);
  Result<std::optional<std::string>> get(std::string_view key) override;
  Result<void> set(std::string_view key, std::string_view value) override;
  Result<void> erase(std::string_view key) override;

 private:
  std::string app_id_;
};

}  // namespace vesko
