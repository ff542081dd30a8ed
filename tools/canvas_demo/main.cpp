// canvas_demo: draws the demo pages on the host framebuffer and writes each
// as a PNG into one folder (default: the current one).
//   canvas_demo [output-folder]
#include <cstdio>
#include <string>

#include "pages.h"
#include "png_io.h"

int main(int argc, char **argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [output-folder]\n", argv[0]);
        return 2;
    }
    const std::string folder = argc == 2 ? argv[1] : ".";
    int failures = 0;
    for (const canvasdemo::Page &page : canvasdemo::pages()) {
        const std::string path = folder + "/" + page.name + ".png";
        const canvasdemo::Image image = page.render();
        const std::string why = canvasdemo::writePng(path, image);
        if (why.empty()) {
            std::printf("wrote %s (%d x %d)\n", path.c_str(), image.width, image.height);
        } else {
            std::fprintf(stderr, "canvas_demo: %s\n", why.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
