#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/result.h"

namespace vesko {

// The four secret settings keys live here, never in the settings table.
bool is_credential_key(std::string_view key);
inline constexpr std::string_view kCredentialKeys[] = {"backend_token", "backend_refresh_token", "pos_token",
                                                       "pos_refresh_token"};

// One data folder's credentials. Several tills (each on its own data folder)
// may share one keyring: every entry belongs to exactly one folder.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry's text, nullopt when there is none, or the store's description of a failure.
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;
  virtual Result<void> set(std::string_view key, std::string_view value) = 0;
  // Removing an absent entry is no error.
  virtual Result<void> erase(std::string_view key) = 0;
  // Earlier versions kept one set of entries for the whole application, not
  // per folder. This folder takes them over: each becomes this folder's unless
  // the folder holds that key already, and is removed from the application's,
  // so no other folder can take it after this one. Returns how many there were.
  virtual Result<int> take_over_application_entries() = 0;
};

// The keyring behind MemoryCredentialStore: shared by the stores of several
// folders, as the desktop's one keyring is.
struct MemoryKeyring {
  std::mutex mu;
  // (folder, key) → value; folder nullopt: an application-wide entry of an earlier version.
  std::map<std::pair<std::optional<std::string>, std::string>, std::string, std::less<>> entries;

  void put_application_entry(std::string_view key, std::string_view value) {
    std::lock_guard<std::mutex> l(mu);
    entries[{std::nullopt, std::string(key)}] = std::string(value);
  }
  std::optional<std::string> application_entry(std::string_view key) {
    std::lock_guard<std::mutex> l(mu);
    auto it = entries.find(std::pair<std::optional<std::string>, std::string>{std::nullopt, std::string(key)});
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
};

// For tests and for runs without a Secret Service.
class MemoryCredentialStore final : public CredentialStore {
 public:
  // A keyring of its own.
  MemoryCredentialStore();
  MemoryCredentialStore(std::shared_ptr<MemoryKeyring> keyring, std::string folder);
  Result<std::optional<std::string>> get(std::string_view key) override;
  Result<void> set(std::string_view key, std::string_view value) override;
  Result<void> erase(std::string_view key) override;
  Result<int> take_over_application_entries() override;
  // Makes every call fail with this text (to test refusals).
  void fail_with(std::optional<std::string> text) {
    std::lock_guard<std::mutex> l(mu_);
    failure_ = std::move(text);
  }
  MemoryKeyring& keyring() { return *keyring_; }

 private:
  std::optional<std::string> failure();
  std::shared_ptr<MemoryKeyring> keyring_;
  std::string folder_;
  std::mutex mu_;
  std::optional<std::string> failure_;
};

// The desktop's Secret Service (gnome-keyring and the like) through libsecret.
// Entries are filed under the application identifier, the data folder and the key.
class SecretServiceStore final : public CredentialStore {
 public:
  SecretServiceStore(std::string application_id, std::string folder);
  Result<std::optional<std::string>> get(std::string_view key) override;
  Result<void> set(std::string_view key, std::string_view value) override;
  Result<void> erase(std::string_view key) override;
  Result<int> take_over_application_entries() override;

 private:
  std::string app_id_;
  std::string folder_;
};

}  // namespace vesko
