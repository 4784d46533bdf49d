// QEL3WebListViewAccV1: the list of the accessories screen. For a part it
// shows the part's accessory categories (interface groups and the group of
// recommended accessories) with their pictures; for a category (or the
// user's selected items) a paged, sorted list of the accessory parts with
// pictures, themes, customer numbers and, offline, prices. A recommended
// group of a configured part leaves out what the part's rules exclude.
// Standalone or embedded in the accessories frame.
#pragma once

#include <string>

void QEL3WebListViewAccV1_XML_Execute(const std::string& request, std::string& answer);

// The page texts of the list (keys of the PROGRAM theme).
extern const char* const kListViewAccPageTextKeys;

namespace xqel::pages {

// Rows of a page of PartCounter sorted parts, indexes from 0: ascending
// from first up to last, descending (pages counted from the end) from first
// down to last. page is at least 1 and may be corrected to the last page.
struct TAccPaging {
  long long first = -1, last = -1, rowCount = 0, page = 1;
};
TAccPaging AccListPaging(long long partCounter, long long pageSize, long long page, bool ascending);

}  // namespace xqel::pages
