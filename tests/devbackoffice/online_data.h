#pragma once
// Shared by the online routes, their demo data and the tests that check what
// the till received.
#include <string>

#include "devbackoffice/server.h"

namespace vesko::dev {

// The Foxpost label of a parcel: a one-page PDF naming the barcode and the order.
std::string foxpost_label_pdf(const std::string& barcode, const std::string& order_number);

// Current UTC time as RFC 3339 ("2026-12-17T08:00:00+00:00").
std::string utc_now_text();

// Queues one phone scan for the session paired with `pairing_code`; false when
// no session has that code. The caller need not hold the store lock.
bool inject_companion_scan(DevBackOffice& s, const std::string& pairing_code, const Json& event);

// Adds an unread notification and returns it.
Json add_notification(DevBackOffice& s, const std::string& type, const std::string& title, const std::string& message);

// Fills web orders, return requests, repair tickets with history, IMEI records
// and notifications (called by the demo data).
void load_online_demo_data(Json& data);

}  // namespace vesko::dev
