#pragma once
// A narrow C interface to stb_image's BMP reader (its implementation lives in stb_bmp.c only).
#ifdef __cplusplus
extern "C" {
#endif

// 8-bit RGB, rows from the top; free with pelvaro_bmp_free.
unsigned char* pelvaro_bmp_load_rgb(const unsigned char* data, int len, int* w, int* h);
void pelvaro_bmp_free(unsigned char* p);
const char* pelvaro_bmp_failure(void);

#ifdef __cplusplus
}
#endif
