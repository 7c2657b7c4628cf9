/* Writes the JPEG inputs of the fuzz seeds and regression inputs with libjpeg:
 *   make_jpegs small.jpg gray.jpg huge-gray.jpg
 * small.jpg: 16 x 8 colour with an EXIF orientation 6; gray.jpg: 9 x 7 gray;
 * huge-gray.jpg: 16384 x 32768 gray, arithmetic-coded so that it is a few kilobytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>

static void write_jpeg(const char* path, int w, int h, int comps, int arith, const unsigned char* exif, size_t exif_len) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  FILE* f = fopen(path, "wb");
  if (!f) exit(1);
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = comps;
  c.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  c.arith_code = arith;
  jpeg_start_compress(&c, TRUE);
  if (exif) jpeg_write_marker(&c, JPEG_APP0 + 1, exif, exif_len);
  unsigned char* row = malloc((size_t)w * comps);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * comps; ++x) row[x] = arith ? 0 : (unsigned char)(x * 13 + y * 7);
    jpeg_write_scanlines(&c, &row, 1);
  }
  free(row);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  /* "Exif\0\0", big-endian TIFF header, one IFD entry: Orientation (0x0112) = 6. */
  static const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                       0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  write_jpeg(argv[1], 16, 8, 3, 0, exif, sizeof exif);
  write_jpeg(argv[2], 9, 7, 1, 0, NULL, 0);
  write_jpeg(argv[3], 16384, 32768, 1, 1, NULL, 0);
  return 0;
}
