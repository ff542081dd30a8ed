#include "panel.h"

#include <vector>

namespace canvasdemo {

Image visibleImage(const boardsim::Ili9341 &panel) {
    const std::vector<uint8_t> rgb = panel.visiblePicture();
    Image image(boardsim::Ili9341::kColumns, boardsim::Ili9341::kPages, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned r = rgb[3 * i] >> 3, g = rgb[3 * i + 1] >> 2, b = rgb[3 * i + 2] >> 3;
        image.pixels[i] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
    }
    return image;
}

Image renderPanelPage(const panelpages::Page &page) {
    boardsim::Ili9341 panel;
    ModelTft tft(ModelBus{&panel});
    tft.begin();
    panelpages::drawPage(tft, page);
    return visibleImage(panel);
}

}  // namespace canvasdemo
