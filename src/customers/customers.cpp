/*
 * Stores customers, finds them again and queues snapshots of them for upload. The list and lookup
 * functions share one SELECT and one row reader, which are tied together by column position.
 * Creating a customer writes the customer, an empty loyalty account and the queued snapshot in one
 * transaction. The snapshot is read back from the tables, so it has to be queued after the writes
 * it should show.
 */
#include "customers/customers.h"

#include "backoffice/sync_queue.h"
#include "customers/loyalty_number.h"
#include "db/transaction.h"
#include "lib/excerpt.h"
#include "lib/uuid.h"

namespace vesko {

// The left join keeps customers who have no loyalty account; COALESCE then gives them 0 points and
// the bronze tier. customer_from_row reads these columns by position, so a new column must be
// added in both places.
const char* const kCustomerSelect =
    "SELECT c.id, c.pid, c.name, c.email, c.phone, c.address, COALESCE(c.loyalty_number, ''), "
    "COALESCE(la.points_balance, 0), COALESCE(la.tier, 'bronze') "
    "FROM customers c LEFT JOIN loyalty_accounts la ON la.customer_id = c.id";

OJson Customer::to_json() const {
  OJson j;
  j["id"] = id;
  j["pid"] = pid;
  j["name"] = name;
  j["email"] = email;
  j["phone"] = phone;
  j["address"] = address;
  j["loyalty_number"] = loyalty_number;
  j["points_balance"] = points_balance;
  j["tier"] = tier;
  return j;
}

Customer customer_from_row(const Stmt& st) {
  Customer c;
  c.id = st.req_int64(0);
  c.pid = st.req_text(1);
  c.name = st.req_text(2);
  c.email = st.req_text(3);
  c.phone = st.req_text(4);
  c.address = st.req_text(5);
  c.loyalty_number = st.req_text(6);
  // An SQLite column can hold a value of another type, so the stored type is tested first: a
  // balance stored as 12.5 reads as 0 instead of failing the row.
  c.points_balance = st.type(7) == SQLITE_INTEGER ? st.int64(7) : 0;
  c.tier = st.type(8) == SQLITE_TEXT ? st.text(8) : "bronze";
  return c;
}

namespace {

std::vector<Customer> all_rows(Stmt& st) {
  std::vector<Customer> out;
  while (st.step()) out.push_back(customer_from_row(st));
  return out;
}

// Takes the first match only; further rows are not looked at.
std::optional<Customer> first_row(Stmt& st) {
  if (!st.step()) return std::nullopt;
  return customer_from_row(st);
}

// Decodes one UTF-8 code point at s[i]; advances i. Malformed bytes count as
// themselves (they are never white space).
char32_t next_code_point(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length: 0xE3 >> 4 is 14, so three bytes.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut short by the end of the text is taken as a single byte, which keeps the loop
  // below from reading past the end.
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits. For C2 A0 the first byte leaves 2, and (2 << 6) | 0x20 gives
  // 0xA0, the no-break space.
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

// The result is a view into the caller's text, so that text must outlive it. Text of white space
// only gives an empty view.
std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  // Walk forward to find where the trailing white space starts.
  size_t end = begin, i = begin;
  while (i < s.size()) {
    char32_t cp = next_code_point(s, i);
    // The end moves only past characters that are not white space, so inner spaces stay. For " a b
    // " begin is 1, end becomes 2 after the a and 4 after the b, which gives "a b".
    if (!is_white_space(cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

// Accepts either an object with the four named fields or an array of exactly four strings in the
// order name, email, phone, address. Other keys in an object are ignored.
Result<CreateCustomerRequest> create_customer_request_from_json(const Json& v) {
  if (v.is_array()) {
    if (v.size() != 4) return err("invalid length " + std::to_string(v.size()) + ", expected struct CreateCustomerRequest with 4 elements");
    for (const auto& e : v)
      if (!e.is_string()) return err("invalid type: " + describe_json(e) + ", expected a string");
    return CreateCustomerRequest{v[0].get<std::string>(), v[1].get<std::string>(), v[2].get<std::string>(),
                                 v[3].get<std::string>()};
  }
  if (!v.is_object()) return err("invalid type: " + describe_json(v) + ", expected struct CreateCustomerRequest");
  static const char* const keys[] = {"name", "email", "phone", "address"};
  std::string values[4];
  // Types are checked for all the fields before absence is, so {"email": 5} reports the wrong type
  // and not the missing name.
  for (int i = 0; i < 4; ++i) {
    auto it = v.find(keys[i]);
    if (it != v.end() && !it->is_string()) return err("invalid type: " + describe_json(*it) + ", expected a string");
  }
  for (int i = 0; i < 4; ++i) {
    auto it = v.find(keys[i]);
    if (it == v.end()) return err(std::string("missing field `") + keys[i] + "`");
    values[i] = it->get<std::string>();
  }
  return CreateCustomerRequest{values[0], values[1], values[2], values[3]};
}

// Run this after the customer and account writes, inside the same transaction, so that the
// snapshot carries the new figures. A failed read comes back as an error result, leaving the
// caller to decide whether it should undo the transaction.
Result<int> enqueue_customer_sync(const Db& db, const Clock& clock, std::int64_t customer_id) {
  Json payload;
  try {
    Stmt st = db.prepare(
        "SELECT c.pid, c.name, c.email, c.phone, COALESCE(c.loyalty_number, ''), COALESCE(la.points_balance, 0), "
        "COALESCE(la.tier, 'bronze'), COALESCE(la.total_points_earned, 0) "
        "FROM customers c LEFT JOIN loyalty_accounts la ON la.customer_id = c.id WHERE c.id = ?1");
    st.bind(1, customer_id);
    if (!st.step()) return err("Query returned no rows");
    // Json keeps its keys sorted, which is the order the back office expects.
    payload["pid"] = st.req_text(0);
    payload["name"] = st.req_text(1);
    payload["email"] = st.req_text(2);
    payload["phone"] = st.req_text(3);
    payload["loyalty_number"] = st.req_text(4);
    payload["loyalty_points"] = st.req_int64(5);
    payload["loyalty_tier"] = st.req_text(6);
    payload["loyalty_total_earned"] = st.req_int64(7);
  } catch (const DbError& e) {
    return err(e.what());
  }
  return enqueue_sync(db, clock, "customer", customer_id, payload.dump());
}

std::vector<Customer> list_customers(const Db& db) {
  Stmt st = db.prepare(std::string(kCustomerSelect) + " ORDER BY c.name");
  return all_rows(st);
}

std::vector<Customer> search_customers(const Db& db, std::string_view query) {
  Stmt st = db.prepare(std::string(kCustomerSelect) +
                       " WHERE c.name LIKE ?1 OR c.phone LIKE ?1 OR c.email LIKE ?1 OR c.loyalty_number LIKE ?1"
                       " ORDER BY c.name");
  // The one pattern serves all four columns. "ann" becomes "%ann%" and matches anywhere in the
  // text; an empty query matches any text.
  st.bind(1, "%" + std::string(query) + "%");
  return all_rows(st);
}

std::optional<Customer> lookup_customer(const Db& db, std::string_view query) {
  std::string_view q = trim_white_space(query);
  // Without this a blank query would match a customer stored with an empty phone.
  if (q.empty()) return std::nullopt;
  Stmt st = db.prepare(std::string(kCustomerSelect) + " WHERE c.phone = ?1 OR c.loyalty_number = ?1 LIMIT 1");
  st.bind(1, q);
  return first_row(st);
}

// Compares the phone exactly as given, without the trimming that lookup_customer does.
std::optional<Customer> lookup_customer_by_phone(const Db& db, std::string_view phone) {
  Stmt st = db.prepare(std::string(kCustomerSelect) + " WHERE c.phone = ?1");
  st.bind(1, phone);
  return first_row(st);
}

std::optional<Customer> customer_by_id(const Db& db, std::int64_t id) {
  Stmt st = db.prepare(std::string(kCustomerSelect) + " WHERE c.id = ?1");
  st.bind(1, id);
  return first_row(st);
}

Customer create_customer(const Db& db, const Clock& clock, const CreateCustomerRequest& req) {
  const std::string now = rfc3339(clock.now());
  return with_transaction(db, [&] {
    Customer c;
    c.pid = generate_uuid();
    auto number = generate_loyalty_number(db);
    // Thrown rather than returned, because the exception is what makes the transaction undo its
    // work.
    if (!number.ok()) throw CommandError(number.error());
    c.loyalty_number = *number;
    db.prepare("INSERT INTO customers (pid, name, email, phone, address, loyalty_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind_all(c.pid, req.name, req.email, req.phone, req.address, c.loyalty_number)
        .run();
    // Must be read before the account insert below, which replaces the last row id.
    c.id = db.last_insert_rowid();
    c.name = req.name;
    c.email = req.email;
    c.phone = req.phone;
    c.address = req.address;
    db.prepare(
          "INSERT INTO loyalty_accounts (pid, customer_id, points_balance, total_points_earned, "
          "total_points_redeemed, tier, created_at, updated_at) VALUES (?1, ?2, 0, 0, 0, 'bronze', ?3, ?3)")
        .bind_all(generate_uuid(), c.id, now)
        .run();
    // Queued last so that the snapshot finds both rows. A failure here undoes the new customer
    // too.
    auto queued = enqueue_customer_sync(db, clock, c.id);
    if (!queued.ok()) throw CommandError(queued.error());
    return c;
  });
}

}  // namespace vesko
