/*
 * Builds stb_image with only its BMP reader and no stdio. It exposes three C calls: load into
 * 3-channel 8-bit pixels, free them, and report why a load failed.
 */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include "image/stb_bmp.h"

static int is_bmp(const unsigned char* data, int len) { return len >= 2 && data[0] == 'B' && data[1] == 'M'; }

unsigned char* pelvaro_bmp_load_rgb(const unsigned char* data, int len, int* w, int* h) {
  int comp = 0;
  /* Input without the BM signature is refused before stb_image sees it, and the reason is recorded
     for pelvaro_bmp_failure. */
  if (!is_bmp(data, len)) {
    stbi__err("not a BMP file", "not a BMP file");
    return 0;
  }
  return stbi_load_from_memory(data, len, w, h, &comp, 3);
}

void pelvaro_bmp_free(unsigned char* p) { stbi_image_free(p); }

const char* pelvaro_bmp_failure(void) {
  const char* r = stbi_failure_reason();
  return r ? r : "corrupt BMP data";
}
