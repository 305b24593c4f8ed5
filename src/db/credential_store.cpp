#include "db/credential_store.h"

#include <libsecret/secret.h>

namespace vesko {

bool is_credential_key(std::string_view key) {
  for (auto k : kCredentialKeys)
    if (k == key) return true;
  return false;
}

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view key) {
  std::lock_guard<std::mutex> l(mu_);
  if (failure_) return err(*failure_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Result<void> MemoryCredentialStore::set(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> l(mu_);
  if (failure_) return err(*failure_);
  entries_[std::string(key)] = std::string(value);
  return {};
}

Result<void> MemoryCredentialStore::erase(std::string_view key) {
  std::lock_guard<std::mutex> l(mu_);
  if (failure_) return err(*failure_);
  auto it = entries_.find(key);
  if (it != entries_.end()) entries_.erase(it);
  return {};
}

namespace {
const SecretSchema* schema() {
  static const SecretSchema s = {"eu.corvalin.pos.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* e) {
  std::string text = e && e->message ? e->message : "Secret Service error";
  if (e) g_error_free(e);
  return text;
}
}  // namespace

SecretServiceStore::SecretServiceStore(std::string application_id) : app_id_(std::move(application_id)) {}

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view key) {
  GError* e = nullptr;
  std::string k(key);
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &e, "application", app_id_.c_str(), "key", k.c_str(),
                                          nullptr);
  if (e) return err(take_error(e));
  if (!pw) return std::optional<std::string>{};
  std::string value(pw);
  secret_password_free(pw);
  return std::optional<std::string>{std::move(value)};
}

Result<void> SecretServiceStore::set(std::string_view key, std::string_view value) {
  GError* e = nullptr;
  std::string k(key), v(value);
  std::string label = app_id_ + " " + k;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr, &e,
                                           "application", app_id_.c_str(), "key", k.c_str(), nullptr);
  if (!ok || e) return err(take_error(e));
  return {};
}

Result<void> SecretServiceStore::erase(std::string_view key) {
  GError* e = nullptr;
  std::string k(key);
  secret_password_clear_sync(schema(), nullptr, &e, "application", app_id_.c_str(), "key", k.c_str(), nullptr);
  if (e) return err(take_error(e));
  return {};
}

}  // namespace vesko
