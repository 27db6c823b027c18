// Text meant for a person on standard error.  File names and arguments are
// any bytes; shown raw, a line break or an escape sequence in one could forge
// a line or drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace batch {

// The text with every control character, backslash and byte that is not part
// of valid UTF-8 written as an escape: \n, \t, \r, \\ or \xHH.  C1 controls
// (U+0080 to U+009F) are escaped byte by byte as well.
std::string shown(std::string_view text);

// shown(text) in single quotes, a quote inside written as \': an argument
// quoted in a usage error.
std::string quoted(std::string_view text);

}  // namespace batch
