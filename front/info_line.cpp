#include "front/info_line.h"

#include <wchar.h>

namespace front {

std::wstring fit_to_width(const std::wstring& text, int columns) {
  size_t fits = 0;       // characters that fit
  size_t words_end = 0;  // characters up to the last word boundary that fits
  int width = 0;
  for (; fits < text.size(); ++fits) {
    const wchar_t character = text[fits];
    if (character == L' ' && (fits == 0 || text[fits - 1] != L' ')) words_end = fits;
    const int character_width = wcwidth(character);
    width += character_width < 0 ? 1 : character_width;
    if (width > columns) break;
  }
  if (fits == text.size()) return text;
  // The character after the last one that fits may itself be the blank that ends a word.
  if (text[fits] == L' ' && fits > 0 && text[fits - 1] != L' ') words_end = fits;
  return text.substr(0, words_end > 0 ? words_end : fits);
}

}  // namespace front
