// Small helpers for the text of messages, names and paths, each written
// once: a list for a sentence, and ASCII lower case.
#ifndef QM_EXPORT_PLAINTEXT_H
#define QM_EXPORT_PLAINTEXT_H

#include <string>
#include <vector>

// The items of a list, `last` before the last one and ", " before the
// others: "a, b and c" with " and ", "a, b or c" with " or ", "a, b, c"
// with ", ".
std::string JoinedList(const std::vector<std::string>& items, const char* last);

// "1", "1 and 2", "0, 1 and 3".
std::string ListText(const std::vector<int>& numbers);

// `text` with its ASCII capitals in lower case, every other byte as it is.
std::string LowerCase(std::string text);

#endif  // QM_EXPORT_PLAINTEXT_H
