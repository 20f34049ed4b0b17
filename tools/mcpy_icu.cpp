// Prints the Mongolian transliteration table "mcpy.txt": every letter of
// U+1820..U+18CF that ICU names "MONGOLIAN LETTER ...", a tab, and its
// reading made from the name (the script prefix TODO, SIBE, MANCHU or ALI
// GALI dropped, a consonant's inherent final A or AA dropped, lower case, no
// blanks); then the three joiners the input method reads.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cctype>
#include <cstdio>
#include <string>

static std::string Reading(std::string name) {
  for (const char* prefix : {"TODO ", "SIBE ", "MANCHU ", "ALI GALI "})
    if (name.rfind(prefix, 0) == 0 && name.size() > std::string(prefix).size()) name.erase(0, std::string(prefix).size());
  std::string r;
  for (char c : name)
    if (c != ' ' && c != '-') r += char(std::tolower(static_cast<unsigned char>(c)));
  static const char* vowels[] = {"a", "e", "i", "o", "u", "oe", "ue", "ee", "ang"};
  for (const char* v : vowels)
    if (r == v) return r == "ang" ? "ng" : r;
  // Consonants are named with an inherent vowel: NA, BA, SHA, HAA.
  if (r.size() > 2 && r.compare(r.size() - 2, 2, "aa") == 0) r.resize(r.size() - 2);
  else if (r.size() > 1 && r.back() == 'a') r.pop_back();
  return r;
}

static void Line(UChar32 c, const std::string& reading) {
  char utf8[8];
  int32_t len = 0;
  UChar u[2];
  int32_t ulen = 0;
  U16_APPEND_UNSAFE(u, ulen, c);
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8(utf8, sizeof utf8, &len, u, ulen, &err);
  if (U_SUCCESS(err)) std::printf("%.*s\t%s\n", int(len), utf8, reading.c_str());
}

int main() {
  const std::string prefix = "MONGOLIAN LETTER ";
  for (UChar32 c = 0x1820; c <= 0x18CF; ++c) {
    char name[128];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &err);
    if (U_FAILURE(err) || n <= 0) continue;
    const std::string s(name, size_t(n));
    if (s.rfind(prefix, 0) != 0) continue;
    Line(c, Reading(s.substr(prefix.size())));
  }
  Line(0x200C, "'");
  Line(0x200D, ">");
  Line(0x202F, "+");
  return 0;
}
