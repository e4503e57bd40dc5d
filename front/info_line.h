// The info line under the PC screen, cut to the terminal's width.
#pragma once

#include <string>

namespace front {

// The text as it fits in `columns` terminal columns: whole when it fits, else the words that
// fit, without the blank after the last of them. A first word wider than the line is cut.
std::wstring fit_to_width(const std::wstring& text, int columns);

}  // namespace front
