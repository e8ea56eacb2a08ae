#include "platform/key_codes.hpp"

#include <gtest/gtest.h>

namespace kv::platform {
namespace {

TEST(KeyCodes, LettersAreTheirUsPositions) {
    // The input layer numbers keys row by row: Q W E R T Y, then A S D F G H J K L.
    EXPECT_EQ(evdev_key_code("KeyQ"), 16u);
    EXPECT_EQ(evdev_key_code("KeyA"), 30u);
    EXPECT_EQ(evdev_key_code("KeyK"), 37u);
    EXPECT_EQ(evdev_key_code("KeyZ"), 44u);
    EXPECT_EQ(evdev_key_code("KeyM"), 50u);
}

TEST(KeyCodes, DigitsAndFunctionKeys) {
    EXPECT_EQ(evdev_key_code("Digit1"), 2u);
    EXPECT_EQ(evdev_key_code("Digit0"), 11u);
    EXPECT_EQ(evdev_key_code("F1"), 59u);
    EXPECT_EQ(evdev_key_code("F12"), 88u);
}

TEST(KeyCodes, UnknownAndMisspelledCodesNameNoKey) {
    EXPECT_EQ(evdev_key_code(""), std::nullopt);
    EXPECT_EQ(evdev_key_code("K"), std::nullopt);
    EXPECT_EQ(evdev_key_code("keyK"), std::nullopt);
    EXPECT_EQ(evdev_key_code("KeyK "), std::nullopt);
    EXPECT_EQ(evdev_key_code("F13"), std::nullopt);
}

TEST(KeyCodes, TheXKeycodeOfKIs45) {
    // The keycode of <AC08> in X's evdev key names, where a US layout puts K.
    EXPECT_EQ(x_keycode_of_evdev(*evdev_key_code("KeyK")), 45u);
}

}  // namespace
}  // namespace kv::platform
