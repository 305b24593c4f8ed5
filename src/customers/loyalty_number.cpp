/*
 * Draws numbers from fresh UUIDs until one is held by no customer row, and gives up after 25 draws
 * or at the first database error.
 */
#include "customers/loyalty_number.h"

#include "lib/uuid.h"

namespace vesko {

namespace {
// The UUID's 16 bytes as a big-endian 128-bit number, reduced mod 90 000 000.
std::uint64_t uuid_mod(const std::string& uuid, std::uint64_t m) {
  std::uint64_t r = 0;
  for (char c : uuid) {
    if (c == '-') continue;
    int nib = (c >= '0' && c <= '9') ? c - '0' : c - 'a' + 10;
    // Reducing at each digit keeps r below m, so with m at 90 000 000 the product stays under
    // 1.44e9 and cannot overflow.
    r = (r * 16 + static_cast<std::uint64_t>(nib)) % m;
  }
  return r;
}
}  // namespace

Result<std::string> generate_loyalty_number(const Db& db) {
  for (int attempt = 0; attempt < 25; ++attempt) {
    // Remainder 0 gives 10000000, remainder 89999999 gives 99999999.
    std::string number = std::to_string(uuid_mod(generate_uuid(), 90'000'000ULL) + 10'000'000ULL);
    try {
      Stmt st = db.prepare("SELECT COUNT(*) FROM customers WHERE loyalty_number = ?1");
      st.bind(1, number);
      st.step();
      if (st.int64(0) == 0) return number;
    } catch (const DbError& e) {
      return err(e.what());
    }
  }
  return err("Nem sikerült szabad hűségkártyaszámot generálni");
}

}  // namespace vesko
