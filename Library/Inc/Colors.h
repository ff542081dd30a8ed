/// @file
/// Names of 140 colours in the canvas's 16-bit format, RGB565: red in bits
/// 15-11 (0-31), green in bits 10-5 (0-63), blue in bits 4-0 (0-31).
///
/// The names follow the familiar web colour names, so the half-intensity ones
/// are not what the words suggest at first: COLOR_GREEN is 0x0400 (full green
/// is COLOR_LIME, 0x07E0), COLOR_MAROON and COLOR_NAVY are half red and half
/// blue, and COLOR_DARK_GRAY is lighter than COLOR_GRAY. Five pairs of names
/// share a value: AQUA/CYAN, AZURE/MINT_CREAM, CHARTREUSE/LAWN_GREEN,
/// FUCHSIA/MAGENTA and GHOST_WHITE/SNOW.
#ifndef INC_COLORS_H_
#define INC_COLORS_H_

/// @name Colour names
/// The 140 colours, in alphabetical order.
/// @{

/// A colour in RGB565 for the canvas's uint16_t colour arguments, named
/// as the web colour of the same name; see Colors.h for the half-intensity
/// names and the names that share a value.
#define COLOR_ALICE_BLUE               0xF7DF
#define COLOR_ANTIQUE_WHITE            0xFF5A
#define COLOR_AQUA                     0x07FF
#define COLOR_AQUAMARINE               0x7FFA
#define COLOR_AZURE                    0xF7FF
#define COLOR_BEIGE                    0xF7BB
#define COLOR_BISQUE                   0xFF38
#define COLOR_BLACK                    0x0000
#define COLOR_BLANCHED_ALMOND          0xFF59
#define COLOR_BLUE                     0x001F
#define COLOR_BLUE_VIOLET              0x895C
#define COLOR_BROWN                    0xA145
#define COLOR_BURLY_WOOD               0xDDD0
#define COLOR_CADET_BLUE               0x5CF4
#define COLOR_CHARTREUSE               0x7FE0
#define COLOR_CHOCOLATE                0xD343
#define COLOR_CORAL                    0xFBEA
#define COLOR_CORNFLOWER_BLUE          0x64BD
#define COLOR_CORNSILK                 0xFFDB
#define COLOR_CRIMSON                  0xD8A7
#define COLOR_CYAN                     0x07FF
#define COLOR_DARK_BLUE                0x0011
#define COLOR_DARK_CYAN                0x0451
#define COLOR_DARK_GOLDEN_ROD          0xBC21
#define COLOR_DARK_GRAY                0xAD55
#define COLOR_DARK_GREEN               0x0320
#define COLOR_DARK_KHAKI               0xBDAD
#define COLOR_DARK_MAGENTA             0x8811
#define COLOR_DARK_OLIVE_GREEN         0x5345
#define COLOR_DARK_ORANGE              0xFC60
#define COLOR_DARK_ORCHID              0x9999
#define COLOR_DARK_RED                 0x8800
#define COLOR_DARK_SALMON              0xECAF
#define COLOR_DARK_SEA_GREEN           0x8DF1
#define COLOR_DARK_SLATE_BLUE          0x49F1
#define COLOR_DARK_SLATE_GRAY          0x2A69
#define COLOR_DARK_TURQUOISE           0x067A
#define COLOR_DARK_VIOLET              0x901A
#define COLOR_DEEP_PINK                0xF8B2
#define COLOR_DEEP_SKY_BLUE            0x05FF
#define COLOR_DIM_GRAY                 0x6B4D
#define COLOR_DODGER_BLUE              0x1C9F
#define COLOR_FIRE_BRICK               0xB104
#define COLOR_FLORAL_WHITE             0xFFDE
#define COLOR_FOREST_GREEN             0x2444
#define COLOR_FUCHSIA                  0xF81F
#define COLOR_GAINSBORO                0xDEFB
#define COLOR_GHOST_WHITE              0xFFDF
#define COLOR_GOLD                     0xFEA0
#define COLOR_GOLDEN_ROD               0xDD24
#define COLOR_GRAY                     0x8410
#define COLOR_GREEN                    0x0400
#define COLOR_GREEN_YELLOW             0xAFE5
#define COLOR_HONEY_DEW                0xF7FE
#define COLOR_HOT_PINK                 0xFB56
#define COLOR_INDIAN_RED               0xCAEB
#define COLOR_INDIGO                   0x4810
#define COLOR_IVORY                    0xFFFE
#define COLOR_KHAKI                    0xF731
#define COLOR_LAVENDER                 0xE73F
#define COLOR_LAVENDER_BLUSH           0xFF9E
#define COLOR_LAWN_GREEN               0x7FE0
#define COLOR_LEMON_CHIFFON            0xFFD9
#define COLOR_LIGHT_BLUE               0xAEDC
#define COLOR_LIGHT_CORAL              0xF410
#define COLOR_LIGHT_CYAN               0xE7FF
#define COLOR_LIGHT_GOLDEN_ROD_YELLOW  0xFFDA
#define COLOR_LIGHT_GRAY               0xD69A
#define COLOR_LIGHT_GREEN              0x9772
#define COLOR_LIGHT_PINK               0xFDB8
#define COLOR_LIGHT_SALMON             0xFD0F
#define COLOR_LIGHT_SEA_GREEN          0x2595
#define COLOR_LIGHT_SKY_BLUE           0x867F
#define COLOR_LIGHT_SLATE_GRAY         0x7453
#define COLOR_LIGHT_STEEL_BLUE         0xB63B
#define COLOR_LIGHT_YELLOW             0xFFFC
#define COLOR_LIME                     0x07E0
#define COLOR_LIME_GREEN               0x3666
#define COLOR_LINEN                    0xFF9C
#define COLOR_MAGENTA                  0xF81F
#define COLOR_MAROON                   0x8000
#define COLOR_MEDIUM_AQUA_MARINE       0x6675
#define COLOR_MEDIUM_BLUE              0x0019
#define COLOR_MEDIUM_ORCHID            0xBABA
#define COLOR_MEDIUM_PURPLE            0x939B
#define COLOR_MEDIUM_SEA_GREEN         0x3D8E
#define COLOR_MEDIUM_SLATE_BLUE        0x7B5D
#define COLOR_MEDIUM_SPRING_GREEN      0x07D3
#define COLOR_MEDIUM_TURQUOISE         0x4E99
#define COLOR_MEDIUM_VIOLET_RED        0xC0B0
#define COLOR_MIDNIGHT_BLUE            0x18CE
#define COLOR_MINT_CREAM               0xF7FF
#define COLOR_MISTY_ROSE               0xFF3C
#define COLOR_MOCCASIN                 0xFF36
#define COLOR_NAVAJO_WHITE             0xFEF5
#define COLOR_NAVY                     0x0010
#define COLOR_OLD_LACE                 0xFFBC
#define COLOR_OLIVE                    0x8400
#define COLOR_OLIVE_DRAB               0x6C64
#define COLOR_ORANGE                   0xFD20
#define COLOR_ORANGE_RED               0xFA20
#define COLOR_ORCHID                   0xDB9A
#define COLOR_PALE_GOLDEN_ROD          0xEF55
#define COLOR_PALE_GREEN               0x9FD3
#define COLOR_PALE_TURQUOISE           0xAF7D
#define COLOR_PALE_VIOLET_RED          0xDB92
#define COLOR_PAPAYA_WHIP              0xFF7A
#define COLOR_PEACH_PUFF               0xFED7
#define COLOR_PERU                     0xCC27
#define COLOR_PINK                     0xFE19
#define COLOR_PLUM                     0xDD1B
#define COLOR_POWDER_BLUE              0xB71C
#define COLOR_PURPLE                   0x8010
#define COLOR_RED                      0xF800
#define COLOR_ROSY_BROWN               0xBC71
#define COLOR_ROYAL_BLUE               0x435C
#define COLOR_SADDLE_BROWN             0x8A22
#define COLOR_SALMON                   0xFC0E
#define COLOR_SANDY_BROWN              0xF52C
#define COLOR_SEA_GREEN                0x2C4A
#define COLOR_SEA_SHELL                0xFFBD
#define COLOR_SIENNA                   0xA285
#define COLOR_SILVER                   0xC618
#define COLOR_SKY_BLUE                 0x867D
#define COLOR_SLATE_BLUE               0x6AD9
#define COLOR_SLATE_GRAY               0x7412
#define COLOR_SNOW                     0xFFDF
#define COLOR_SPRING_GREEN             0x07EF
#define COLOR_STEEL_BLUE               0x4416
#define COLOR_TAN                      0xD5B1
#define COLOR_TEAL                     0x0410
#define COLOR_THISTLE                  0xDDFB
#define COLOR_TOMATO                   0xFB08
#define COLOR_TURQUOISE                0x471A
#define COLOR_VIOLET                   0xEC1D
#define COLOR_WHEAT                    0xF6F6
#define COLOR_WHITE                    0xFFFF
#define COLOR_WHITE_SMOKE              0xF7BE
#define COLOR_YELLOW                   0xFFE0
#define COLOR_YELLOW_GREEN             0x9E66
/// @}

#endif  // INC_COLORS_H_
