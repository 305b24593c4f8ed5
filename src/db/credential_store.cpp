/*
 * Keeps credentials per data folder behind one interface, with an in-memory store and one on
 * libsecret. Both file an entry under folder and key, and report trouble as an error result,
 * distinct from an absent entry. take_over_application_entries moves entries without a folder into
 * the calling store's folder; the folder's own value wins over the old one. In the memory store
 * the keyring's mutex guards the shared entries and the store's own mutex guards only the
 * simulated failure text.
 */
#include "db/credential_store.h"

#include <libsecret/secret.h>

#include <vector>

namespace vesko {

bool is_credential_key(std::string_view key) {
  for (auto k : kCredentialKeys)
    if (k == key) return true;
  return false;
}

MemoryCredentialStore::MemoryCredentialStore() : MemoryCredentialStore(std::make_shared<MemoryKeyring>(), "folder") {}

MemoryCredentialStore::MemoryCredentialStore(std::shared_ptr<MemoryKeyring> keyring, std::string folder)
    : keyring_(std::move(keyring)), folder_(std::move(folder)) {}

// Returns a copy, so mu_ is released before the caller locks the keyring; the two mutexes are not
// held together.
std::optional<std::string> MemoryCredentialStore::failure() {
  std::lock_guard<std::mutex> l(mu_);
  return failure_;
}

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view key) {
  if (auto f = failure()) return err(*f);
  std::lock_guard<std::mutex> l(keyring_->mu);
  auto it = keyring_->entries.find(std::pair<std::optional<std::string>, std::string>{folder_, std::string(key)});
  if (it == keyring_->entries.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Result<void> MemoryCredentialStore::set(std::string_view key, std::string_view value) {
  if (auto f = failure()) return err(*f);
  std::lock_guard<std::mutex> l(keyring_->mu);
  keyring_->entries[{folder_, std::string(key)}] = std::string(value);
  return {};
}

Result<void> MemoryCredentialStore::erase(std::string_view key) {
  if (auto f = failure()) return err(*f);
  std::lock_guard<std::mutex> l(keyring_->mu);
  keyring_->entries.erase(std::pair<std::optional<std::string>, std::string>{folder_, std::string(key)});
  return {};
}

Result<int> MemoryCredentialStore::take_over_application_entries() {
  if (auto f = failure()) return err(*f);
  std::lock_guard<std::mutex> l(keyring_->mu);
  int found = 0;
  for (auto it = keyring_->entries.begin(); it != keyring_->entries.end();) {
    // An engaged folder marks an entry that already belongs to some folder; keys outside the
    // credential list stay where they are.
    if (it->first.first || !is_credential_key(it->first.second)) {
      ++it;
      continue;
    }
    ++found;
    // try_emplace leaves a value the folder already has untouched. Inserting into a std::map keeps
    // the iterator valid, and if the loop meets the new entry later, it skips it because its
    // folder is set.
    keyring_->entries.try_emplace(std::pair<std::optional<std::string>, std::string>{folder_, it->first.second},
                                  it->second);
    it = keyring_->entries.erase(it);
  }
  return found;
}

namespace {
// The same schema name as before the entries were kept per folder: the old
// entries are found by it, without a "folder" attribute.
const SecretSchema* schema() {
  // The null name ends the attribute list. With SECRET_SCHEMA_NONE libsecret also matches on the
  // schema name, so changing that name would hide the entries already stored.
  static const SecretSchema s = {"eu.corvalin.pos.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. A null
// error gives the general text.
std::string take_error(GError* e) {
  std::string text = e && e->message ? e->message : "Secret Service error";
  if (e) g_error_free(e);
  return text;
}

// Owns one reference to the table and drops it on scope exit, also when the loop below continues
// early. Do not copy it: both copies would drop the same reference. Looked-up strings belong to
// the table and live no longer than it does.
struct Attributes {
  GHashTable* table;
  ~Attributes() {
    if (table) g_hash_table_unref(table);
  }
  const char* operator[](const char* name) const {
    return static_cast<const char*>(g_hash_table_lookup(table, name));
  }
};
}  // namespace

SecretServiceStore::SecretServiceStore(std::string application_id, std::string folder)
    : app_id_(std::move(application_id)), folder_(std::move(folder)) {}

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view key) {
  GError* e = nullptr;
  std::string k(key);
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &e, "application", app_id_.c_str(), "folder",
                                          folder_.c_str(), "key", k.c_str(), nullptr);
  if (e) return err(take_error(e));
  // Null without an error means that no entry matches, which is not a failure.
  if (!pw) return std::optional<std::string>{};
  std::string value(pw);
  secret_password_free(pw);
  return std::optional<std::string>{std::move(value)};
}

Result<void> SecretServiceStore::set(std::string_view key, std::string_view value) {
  GError* e = nullptr;
  std::string k(key), v(value);
  std::string label = app_id_ + " " + folder_ + " " + k;
  // Storing under attributes that already exist replaces that entry. The label is only what
  // keyring tools display; lookups go by the attributes.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr, &e,
                                           "application", app_id_.c_str(), "folder", folder_.c_str(), "key",
                                           k.c_str(), nullptr);
  if (!ok || e) return err(take_error(e));
  return {};
}

Result<void> SecretServiceStore::erase(std::string_view key) {
  GError* e = nullptr;
  std::string k(key);
  // The return value is false when nothing matched, so only the error is checked and erasing an
  // absent entry succeeds.
  secret_password_clear_sync(schema(), nullptr, &e, "application", app_id_.c_str(), "folder", folder_.c_str(), "key",
                             k.c_str(), nullptr);
  if (e) return err(take_error(e));
  return {};
}

Result<int> SecretServiceStore::take_over_application_entries() {
  GError* e = nullptr;
  // A search matches every entry that has the attributes asked for, this
  // folder's and every other folder's among them: only those without a
  // folder are the earlier version's.
  GHashTable* wanted = secret_attributes_build(schema(), "application", app_id_.c_str(), nullptr);
  // ALL is needed because a search otherwise returns just the first match; UNLOCK and LOAD_SECRETS
  // make the secrets available to secret_item_get_secret below.
  GList* items = secret_service_search_sync(
      nullptr, schema(), wanted,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &e);
  g_hash_table_unref(wanted);
  if (e) return err(take_error(e));
  int found = 0;
  // Holds the latest failure while the loop goes on, so one bad entry does not stop the others
  // from being moved.
  std::optional<std::string> failure;
  for (GList* l = items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    Attributes attrs{secret_item_get_attributes(item)};
    const char* key = attrs["key"];
    if (attrs["folder"] || !key || !is_credential_key(key)) continue;
    ++found;
    SecretValue* secret = secret_item_get_secret(item);
    const gchar* text = secret ? secret_value_get_text(secret) : nullptr;
    // Copied before the unref, since the text belongs to the secret value.
    std::optional<std::string> value = text ? std::optional<std::string>(text) : std::nullopt;
    if (secret) secret_value_unref(secret);
    if (!value) {
      failure = std::string("the entry ") + key + " cannot be read";
      continue;
    }
    // The folder's own entry is newer than what an earlier version left.
    auto mine = get(key);
    if (!mine.ok()) {
      failure = mine.error();
      continue;
    }
    // When the folder has its own value the old one is not copied, but it is still deleted below.
    if (!mine.value()) {
      if (auto stored = set(key, *value); !stored.ok()) {
        failure = stored.error();
        continue;
      }
    }
    GError* gone = nullptr;
    // Deleting comes after storing, so a failure in between leaves the old entry in place. If only
    // the delete fails, the next call finds the folder's own value and just has to delete.
    if (!secret_item_delete_sync(item, nullptr, &gone)) failure = take_error(gone);
  }
  g_list_free_full(items, g_object_unref);
  // Entries moved before the failure stay moved; a repeated call deals with those that remain.
  if (failure) return err(*failure);
  return found;
}

}  // namespace vesko
