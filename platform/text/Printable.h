#pragma once
// Names that come from files, peers or the site (nicknames, account names,
// file names) go into the log and the terminal through Printable, so that a
// name cannot move the cursor, clear the screen or forge a log line.

#include <string>
#include <string_view>

namespace text {

// `text` with every control character written as an escape: \n, \r and \t by
// name, the other C0 controls, DEL, the C1 controls (U+0080..U+009F, which some
// terminals obey as well) and bytes that are not UTF-8 as \xNN. Everything else,
// backslashes included, passes unchanged, so an ordinary name prints as it is.
std::string Printable(std::string_view text);

}  // namespace text
