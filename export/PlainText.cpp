/*
 * Helpers that shape message text: joining items with a chosen last separator, listing numbers for
 * a sentence, and lowering ASCII capitals.
 */
#include "PlainText.h"

std::string JoinedList(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (std::size_t n = 0; n < items.size(); ++n) {
    // No separator goes before the first item. With three items the result is "a", then ", b",
    // then `last` and "c".
    if (n > 0) text += n + 1 == items.size() ? last : ", ";
    text += items[n];
  }
  return text;
}

std::string ListText(const std::vector<int>& numbers) {
  std::vector<std::string> items;
  items.reserve(numbers.size());
  for (int number : numbers) items.push_back(std::to_string(number));
  return JoinedList(items, " and ");
}

std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}
