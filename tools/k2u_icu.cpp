// Prints the compatibility-ideograph table "k2u": every CJK compatibility
// ideograph (U+F900..U+FAFF, U+2F800..U+2FA1D) that has a canonical
// decomposition, a blank, and that decomposition, one per line in UTF-8.
// The decompositions come from ICU's normalization data.
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>

static void Print(UChar32 c, const UNormalizer2* nfd) {
  UChar dec[16];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = unorm2_getDecomposition(nfd, c, dec, 16, &err);
  if (U_FAILURE(err) || n <= 0) return;
  UChar self[2];
  int32_t selfLen = 0;
  U16_APPEND_UNSAFE(self, selfLen, c);
  char a[16], b[64];
  int32_t alen = 0, blen = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(a, sizeof a, &alen, self, selfLen, &err);
  u_strToUTF8(b, sizeof b, &blen, dec, n, &err);
  if (U_FAILURE(err)) return;
  std::printf("%.*s %.*s\n", int(alen), a, int(blen), b);
}

int main() {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
  if (U_FAILURE(err)) {
    std::fprintf(stderr, "k2u_icu: no NFD data: %s\n", u_errorName(err));
    return 1;
  }
  for (UChar32 c = 0xF900; c <= 0xFAFF; ++c) Print(c, nfd);
  for (UChar32 c = 0x2F800; c <= 0x2FA1D; ++c) Print(c, nfd);
  return 0;
}
