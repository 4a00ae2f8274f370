#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t ONLINE_DATA_SIZE = 100;

// "online.dat" is stored scrambled byte by byte with a running one-byte key.
constexpr uint8_t ONLINE_DATA_KEY_SEED = 0x5D;

// Unscrambles in place: each byte is XORed with the key, and the key then
// moves on from the stored byte.
void UnscrambleOnlineData(uint8_t* bytes, size_t count);

// Reads up to 100 bytes of the file (a host path) into data and unscrambles
// what was read; a missing file leaves data as it is. Returns the number of
// bytes read. Never written by the game.
size_t ReadOnlineData(const std::string& hostPath, uint8_t (&data)[ONLINE_DATA_SIZE]);
// The same for "online.dat" in the user folder.
size_t ReadOnlineData(uint8_t (&data)[ONLINE_DATA_SIZE]);
