// The steps of the reading pane's paged channel page. Which step a paging link asks for is
// read from its marker (reader/command_link.h); the numbers never appear in a page.
#pragma once

namespace tw {

enum class TPageStep {
    First = 0,     // the first page
    Next = 1,      // the next page; on the headlines page the next channel with news
    Previous = -1, // the previous page; on the headlines page the previous channel with news
    Last = 99,     // the last page
    Redraw = 100,  // the current page again (after sorting or a style change)
};

} // namespace tw
