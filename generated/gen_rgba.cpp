// Build tool: decodes PNG files into C++ arrays of raw RGBA pixels.
// usage: gen_rgba OUT.cpp NAME FILE.png [NAME FILE.png ...]
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: gen_rgba OUT.cpp NAME FILE.png [NAME FILE.png ...]\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Generated from PNG files; do not edit.\n#include \"images.h\"\n\nnamespace velmor::images {\n";
    for (int i = 2; i < argc; i += 2) {
        GError* err = nullptr;
        GdkPixbuf* pb = gdk_pixbuf_new_from_file(argv[i + 1], &err);
        if (!pb) {
            std::fprintf(stderr, "gen_rgba: %s: %s\n", argv[i + 1], err->message);
            return 1;
        }
        if (!gdk_pixbuf_get_has_alpha(pb)) {
            GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
            g_object_unref(pb);
            pb = with_alpha;
        }
        int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
        int stride = gdk_pixbuf_get_rowstride(pb);
        const guchar* px = gdk_pixbuf_read_pixels(pb);
        std::string name = argv[i];
        out << "static const unsigned char " << name << "_px[] = {";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x) {
                if ((y * w * 4 + x) % 24 == 0) out << "\n ";
                out << ' ' << int(px[y * stride + x]) << ',';
            }
        out << "\n};\nconst Rgba " << name << "{" << name << "_px, sizeof " << name << "_px, " << w << ", " << h
            << "};\n\n";
        g_object_unref(pb);
    }
    out << "}  // namespace velmor::images\n";
    return out.good() ? 0 : 1;
}
