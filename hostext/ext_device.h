// Power, sound and wireless state, read fresh at every call.
//
// Power comes from Os_PowerRead under HOSTEXT_ROOT. Sound is the playback volume of ALSA's simple
// mixer ("Master", else "PCM") scaled onto a 32-bit volume word, 0 when switched off. Wireless is
// the first interface in <root>/sys/class/net with a wireless (or phy80211) entry and operstate
// "up", its signal level in dBm from <root>/proc/net/wireless (0 when the level is not listed).
#pragma once

#include <cstdint>

// The mixer as a 32-bit volume word (0 silent, 0xFFFFFFFF full); false when no mixer can be read.
using ExtMixerReader = bool (*)(uint32_t* volumeWord);

// Replaces the mixer reader (tests); nullptr restores the ALSA reader.
void Ext_SetMixerReader(ExtMixerReader reader);

// A mixer position in [minimum, maximum] as the volume word; switched off gives 0.
uint32_t Ext_MixerVolumeWord(long minimum, long maximum, long value, bool switchedOn);

// The volume word as a percentage 0 to 100.
int32_t Ext_VolumePercent(uint32_t volumeWord);

// A signal level in dBm as a percentage 0 to 100.
int32_t Ext_SignalPercent(int32_t dbm);

// The connected wireless adapter's signal level: true with the level in *dbm, false without one.
bool Ext_ReadWireless(int32_t* dbm);
