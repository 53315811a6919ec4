// The key table of the picture keyboard: what each key types, the number NN
// of its pictures keyboard_NN.png and its place in the 800 x 436 layout.
//
// The keyboard builds its keys from it and the build-time picture generator
// draws one picture pair per entry, so this header needs nothing but the
// language. images/CMakeLists.txt reads the picture numbers out of the table
// below at configure time: keep one {text, NN, x, y} entry per key.
#pragma once

// The texts of the two keys that type nothing. Keys are told apart by
// identity with these arrays (one object each in the whole program).
inline constexpr char keyboard_text_back[] = "Back";
inline constexpr char keyboard_text_enter[] = "Enter";

// One key of the table: its text, picture number NN and place in the layout.
struct KeyboardKey {
    const char *text;
    int picture;
    int x, y;
};

// The 41 keys, row by row, as the save window builds them. The picture
// numbers have gaps, and the third row's numbers are not in key order.
inline constexpr KeyboardKey keyboard_keys[] = {
    {"1", 3, 62, 212},   {"2", 4, 118, 212},  {"3", 5, 171, 212},  {"4", 6, 225, 212},
    {"5", 7, 278, 212},  {"6", 8, 332, 212},  {"7", 9, 385, 212},  {"8", 10, 439, 212},
    {"9", 11, 492, 212}, {"0", 12, 543, 212}, {keyboard_text_back, 14, 618, 212}, {"-", 15, 731, 212},

    {"Q", 19, 88, 268},  {"W", 20, 142, 268}, {"E", 21, 196, 268}, {"R", 22, 250, 268},
    {"T", 23, 303, 268}, {"Y", 24, 357, 268}, {"U", 25, 411, 268}, {"I", 26, 463, 268},
    {"O", 27, 517, 268}, {"P", 28, 569, 268}, {keyboard_text_enter, 29, 625, 268}, {"_", 30, 731, 268},

    {"A", 39, 115, 323}, {"S", 40, 169, 323}, {"D", 41, 223, 323}, {"F", 32, 277, 322},
    {"G", 33, 330, 322}, {"H", 34, 384, 322}, {"J", 35, 437, 322}, {"K", 36, 490, 322},
    {"L", 42, 545, 323}, {".", 44, 731, 323},

    {"Z", 47, 136, 377}, {"X", 48, 197, 377}, {"C", 49, 251, 377}, {"V", 50, 305, 377},
    {"B", 51, 358, 377}, {"N", 52, 411, 377}, {"M", 53, 465, 377},
};
inline constexpr int keyboard_key_count = sizeof keyboard_keys / sizeof keyboard_keys[0]; // 41

// The entry of the key with this text ("A", "Back"), compared by value;
// null when no key has it.
constexpr const KeyboardKey *keyboard_key(const char *text)
{
    for (const KeyboardKey &key : keyboard_keys) {
        int i = 0;
        while (key.text[i] != '\0' && key.text[i] == text[i])
            ++i;
        if (key.text[i] == text[i])
            return &key;
    }
    return nullptr;
}
