/// @file
/// The string class of the string library.
#pragma once

#include "ZYMTextBaseExport.h"

#include <cstddef>

/// An immutable-by-convention text string.
///
/// Invariant: `_Text` is null only for the empty string; otherwise it points at a heap block
/// that holds `_Length` characters followed by a NUL and that this object alone owns.
class ZYM_TEXTBASE_API ZYMUnicodeString {
public:
  /// Builds the string from NUL-terminated 8-bit text; a null pointer gives the empty string.
  ZYMUnicodeString(const char* iText);
  /// Copies the text of another string.
  ZYMUnicodeString(const ZYMUnicodeString& iOther);
  /// Gives up the text.
  ~ZYMUnicodeString();
  /// Replaces this text by a copy of another string's text.
  ZYMUnicodeString& operator=(const ZYMUnicodeString& iOther);

  /// A new string holding this text followed by the text of `iOther`; neither operand changes.
  ZYMUnicodeString operator+(const ZYMUnicodeString& iOther) const;

  /// Number of characters of the text.
  std::size_t GetLengthInChar() const { return _Length; }
  /// The text, NUL-terminated; never null.
  const char* ConvertToChar() const { return _Text ? _Text : ""; }
  /// 1 when the text equals the NUL-terminated `iText`, else 0.
  int IsEqual(const char* iText) const;

private:
  struct AdoptTag {};
  ZYMUnicodeString(AdoptTag, char* iText, std::size_t iLength);

  char* _Text;         // owned; null for the empty string
  std::size_t _Length; // characters in _Text, NUL excluded
};
