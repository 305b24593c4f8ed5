// The shop's online business as the demo shows it: web-shop orders in every
// state, return requests, repair tickets with their history, the IMEI register
// and a few notifications.
#include <string>

#include "devbackoffice/online_data.h"

namespace vesko::dev {

namespace {

// Fills the store with linked sample records for the shop's online side: orders, returns, repairs,
// device records and notifications. Small builders give records of one kind the same fields, and a
// few values are then set by position before each list is stored. Records refer to each other by
// repeated pids, numbers and IMEIs, so a change to one has to be carried through to the others by
// hand.
Json web_order(const char* pid, const char* number, const char* status, const char* name, const char* phone,
               double total, const char* provider, const char* created_at) {
  // Each order starts without a barcode, and the key is present even then, so readers find the
  // same fields on every order.
  return Json{{"pid", pid},
              {"order_number", number},
              {"status", status},
              {"customer_name", name},
              {"customer_phone", phone},
              {"customer_email", ""},
              {"total", total},
              {"shipping_provider", provider},
              {"foxpost_barcode", ""},
              {"created_at", created_at}};
}

Json history(const char* status, const char* notes, const char* at) {
  return Json{{"status", status}, {"notes", notes}, {"created_at", at}};
}

}  // namespace

// Each key set here replaces whatever data held under it, while other keys stay as they were.
void load_online_demo_data(Json& data) {
  // Orders run from newest to oldest by created_at, and the barcode below is set by position, so a
  // new order put at the front shifts that index.
  Json orders = Json::array({
      web_order("0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a01", "WEB-2026-0141", "pending", "Horváth Réka", "+36 30 412 7781", 12980,
                "foxpost", "2026-12-16T18:42:10+00:00"),
      web_order("0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a02", "WEB-2026-0140", "confirmed", "Kiss Márton", "+36 20 555 0192", 4990,
                "store", "2026-12-16T15:05:44+00:00"),
      web_order("0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a03", "WEB-2026-0139", "processing", "Szűcs Anikó", "+36 70 318 2245", 329990,
                "foxpost", "2026-12-16T10:21:03+00:00"),
      web_order("0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a04", "WEB-2026-0138", "shipped", "Balogh Ákos", "+36 30 980 1123", 8980,
                "gls", "2026-12-15T19:11:37+00:00"),
      web_order("0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a05", "WEB-2026-0137", "delivered", "Fekete Lilla", "+36 20 731 4420", 15980,
                "pickup", "2026-12-14T08:55:00+00:00"),
      web_order("0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a06", "WEB-2026-0136", "cancelled", "Oláh Gergely", "+36 70 222 9876", 2990,
                "mpl", "2026-12-13T13:40:29+00:00"),
      // A Foxpost order the web shop took without a phone number: the parcel is refused.
      web_order("0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a07", "WEB-2026-0135", "confirmed", "Pintér Bálint", "", 6990, "foxpost",
                "2026-12-13T09:02:51+00:00"),
  });
  // Index 2 is WEB-2026-0139, the processing Foxpost order. It is the only order with a barcode;
  // the others keep the empty text.
  orders[2]["foxpost_barcode"] = "CLFOX0000139001";
  // This stores a copy, so later edits to orders would not reach data.
  data["web_orders"] = orders;

  // Each return repeats the pid and number of an order above. The first refunds 4990 of that
  // order's 8980, the second the full 15980. The amounts come once as a number and once as text,
  // so a reader has to accept both forms.
  data["web_returns"] = Json::array({
      Json{{"pid", "5a0c2f10-3f7e-4f43-8f55-6d2a8c1e0b01"},
           {"order_id", "0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a04"},
           {"order_number", "WEB-2026-0138"},
           {"status", "pending"},
           {"reason", "A tok színe eltér a képen látottól"},
           {"refund_amount", 4990},
           {"refund_method", "bank_transfer"},
           {"created_at", "2026-12-16T12:30:00+00:00"}},
      Json{{"pid", "5a0c2f10-3f7e-4f43-8f55-6d2a8c1e0b02"},
           {"order_id", "0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a05"},
           {"order_number", "WEB-2026-0137"},
           {"status", "approved"},
           {"reason", "14 napon belüli elállás"},
           {"refund_amount", "15980"},
           {"refund_method", "card"},
           {"created_at", "2026-12-15T09:10:00+00:00"}},
  });

  const char* store = "Vesko Mobil";
  // Diagnosis, resolution and the money fields start blank or zero, and the tickets that need them
  // are amended after the list is built. The store name is captured by reference, which holds
  // because the lambda is used only inside this function.
  auto ticket = [&](const char* pid, const char* number, const char* status, const char* name, const char* phone,
                    const char* type, const char* brand, const char* model, const char* imei, const char* issue,
                    const char* at) {
    return Json{{"pid", pid},           {"ticket_number", number},       {"status", status},
                {"created_at", at},     {"customer_name", name},         {"customer_phone", phone},
                {"customer_email", ""}, {"device_type", type},           {"device_brand", brand},
                {"device_model", model}, {"device_color", ""},           {"imei", imei},
                {"serial_number", ""},  {"issue_description", issue},    {"diagnosis", ""},
                {"resolution", ""},     {"estimated_cost", 0},           {"final_cost", 0},
                {"deposit_amount", 0},  {"store_name", store},           {"company_name", "Vesko Mobil Kft."},
                {"service_address", "1052 Budapest, Váci utca 12."},     {"service_phone", "+36 1 555 0100"},
                {"service_email", "szerviz@vesko.example"}};
  };
  // Ticket numbers fall while dates do not: JAV-2026-0086 comes last yet is the newest, so a
  // reader wanting date order must sort. The first two IMEIs are also keys in the device register
  // below; the third ticket has none. Their last digit is a Luhn check: for 490154203237518 the
  // doubled digits add up to 30 and the rest to 30, and 60 divides by 10.
  Json repairs = Json::array({
      ticket("9e3d1c55-0a4b-4c1e-b7a8-3c2f1d0e9f01", "JAV-2026-0088", "in_repair", "Varga Eszter", "+36 30 777 1234",
             "smartphone", "Apple", "iPhone 13", "356938035643809", "Betört kijelző, az érintés a bal alsó sarokban nem működik",
             "2026-12-14T09:15:00+00:00"),
      ticket("9e3d1c55-0a4b-4c1e-b7a8-3c2f1d0e9f02", "JAV-2026-0087", "ready_for_pickup", "Molnár Tamás", "+36 20 888 4321",
             "smartphone", "Samsung", "Galaxy S23", "490154203237518", "Nem tölt, a töltőcsatlakozó laza",
             "2026-12-12T14:40:00+00:00"),
      ticket("9e3d1c55-0a4b-4c1e-b7a8-3c2f1d0e9f03", "JAV-2026-0086", "received", "Németh Zsófia", "+36 70 123 9988",
             "tablet", "Xiaomi", "Pad 6", "", "Beázott, nem kapcsol be", "2026-12-16T16:05:00+00:00"),
  });
  // Amendments go by position: index 0 is the ticket in repair, index 1 the one ready for pickup.
  repairs[0]["estimated_cost"] = 54990;
  // Text here, while the other tickets hold the number 0, so code that reads deposits meets both
  // types.
  repairs[0]["deposit_amount"] = "10000";
  repairs[0]["diagnosis"] = "Kijelzőegység csere szükséges";
  repairs[1]["final_cost"] = 12990;
  repairs[1]["resolution"] = "Töltőcsatlakozó cserélve";
  data["repairs"] = repairs;
  // Keyed by ticket pid, with steps from oldest to newest. The first step carries the ticket's own
  // created_at and the last its current status, so changing a ticket's status above means adding a
  // step here. Each entry is a pair led by a string, which makes the library build an object and
  // not an array.
  data["repair_history"] = Json{
      {"9e3d1c55-0a4b-4c1e-b7a8-3c2f1d0e9f01",
       Json::array({history("received", "Készülék átvéve, karcos hátlap", "2026-12-14T09:15:00+00:00"),
                    history("diagnosed", "Kijelzőegység csere szükséges", "2026-12-14T13:02:00+00:00"),
                    history("awaiting_parts", "Kijelző rendelve", "2026-12-14T13:05:00+00:00"),
                    history("in_repair", "", "2026-12-16T10:30:00+00:00")})},
      {"9e3d1c55-0a4b-4c1e-b7a8-3c2f1d0e9f02",
       Json::array({history("received", "", "2026-12-12T14:40:00+00:00"),
                    history("in_repair", "Töltőcsatlakozó csere", "2026-12-13T09:00:00+00:00"),
                    history("quality_check", "Töltés 20 W-tal rendben", "2026-12-13T11:20:00+00:00"),
                    history("ready_for_pickup", "Ügyfél SMS-ben értesítve", "2026-12-13T11:25:00+00:00")})},
      {"9e3d1c55-0a4b-4c1e-b7a8-3c2f1d0e9f03", Json::array({history("received", "", "2026-12-16T16:05:00+00:00")})},
  };

  // Valid (Luhn) numbers of devices the register knows.
  data["imei_records"] = Json{
      {"356938035643809", Json{{"device_make", "Apple"}, {"device_model", "iPhone 13"}, {"device_type", "Smartphone"}}},
      {"490154203237518", Json{{"brand", "Samsung"}, {"device_model", "Galaxy S23"}, {"device_type", "smartphone"}}},
      {"353918103528911", Json{{"device_make", "Apple"}, {"device_model", "iPad Air"}, {"device_type", "Tablet"}}},
  };

  // Newest first, with two unread and one read. The messages repeat values from the records above,
  // such as the total 12980, written with non-breaking spaces as its thousands separator and
  // before Ft, so they must be edited along with those records.
  data["notifications"] = Json::array({
      Json{{"pid", "c71e0d2a-61f4-4b8e-9d3a-0f5e2a7b1c01"},
           {"title", "Új web rendelés"},
           {"message", "WEB-2026-0141 · Horváth Réka · 12\u00a0980\u00a0Ft"},
           {"notification_type", "new_order"},
           {"is_read", false},
           {"created_at", "2026-12-16T18:42:12+00:00"}},
      Json{{"pid", "c71e0d2a-61f4-4b8e-9d3a-0f5e2a7b1c02"},
           {"title", "Új javítási jegy"},
           {"message", "JAV-2026-0086 · Xiaomi Pad 6 · Németh Zsófia"},
           {"notification_type", "new_repair"},
           {"is_read", false},
           {"created_at", "2026-12-16T16:05:30+00:00"}},
      Json{{"pid", "c71e0d2a-61f4-4b8e-9d3a-0f5e2a7b1c03"},
           {"title", "Napi zárás feltöltve"},
           {"message", "A tegnapi forgalom beérkezett a központba."},
           {"notification_type", "system"},
           {"is_read", true},
           {"created_at", "2026-12-16T06:00:00+00:00"}},
  });
}

}  // namespace vesko::dev
