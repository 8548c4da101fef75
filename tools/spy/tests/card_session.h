// A card session through the vexa library, as an application runs one:
// used by the spy's and the bridge's end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace vexa::test {

// Reader, MIFARE Classic (select, read, write, read back) and ISO/IEC 15693
// inventory on the virtual reader's built-in field. Returns one text per
// call whose result or data was not the expected one.
std::vector<std::string> runCardSession();

// The calls of a session with no transport behind the library: each must
// give the code the library returns for a failed write.
std::vector<std::string> runFailedWriteSession();

}  // namespace vexa::test
