// The Modem Command module: modem profiles and their command strings.
#pragma once

#include <cstdint>

// Each profile field holds a null-terminated string of at most 80 characters.
inline constexpr int kProfileTextBytes = 81;

struct ModemProfile {
  char name[kProfileTextBytes];
  char setup_string[kProfileTextBytes];
  char answer_speaker_on[kProfileTextBytes];
  char answer_speaker_off[kProfileTextBytes];
  char originate_speaker_on[kProfileTextBytes];
  char originate_speaker_off[kProfileTextBytes];
};

// The current profile; each load function overwrites the whole record with one of three fixed
// profiles.
extern ModemProfile modem_profile;

void load_generic_profile();
void load_hayes_profile();
void load_courier_profile();
void modem_profile_menu();

std::int16_t modem_command_version();
