// Row limits of the text display: eight rows at most.
#pragma once

constexpr int kTextDisplayRows = 8;

inline int qelTextDisplayClampRowCount(int rows) { return rows < 0 ? 0 : (rows > kTextDisplayRows ? kTextDisplayRows : rows); }
inline bool qelTextDisplayValidRow(int row) { return row >= 0 && row < kTextDisplayRows; }
