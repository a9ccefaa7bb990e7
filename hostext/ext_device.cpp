/*
 * Answers questions about power, sound volume and wireless signal, taking a fresh reading on each
 * call. Volume goes from ALSA through a replaceable reader as a 32-bit word, which the sound
 * functions turn into a percentage. Wireless data comes from the sysfs and procfs trees under
 * Ext_SystemRoot(), and the power reading is given the same root. The one state kept between calls
 * is the reader pointer, so a replacement must be set before the sound calls it is meant to serve.
 */
#include "hostext/ext_device.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "hostext/ext_system.h"
#include "hostext/hostext.h"
#include "platform/os_power.h"

namespace {

// ALSA reports missing cards on stderr; the library's readings are answers, not messages.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Opens the user's default mixer, the place that holds the volume; false when there is none.
bool App_OpenRegKey(snd_mixer_t** out) {
  // On true the caller owns the mixer and must close it. On false it is already closed here and
  // *out is untouched.
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) != 0) return false;
  if (snd_mixer_attach(mixer, "default") == 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 &&
      snd_mixer_load(mixer) == 0) {
    *out = mixer;
    return true;
  }
  snd_mixer_close(mixer);
  return false;
}

bool ReadAlsaMixer(uint32_t* volumeWord) {
  snd_lib_error_set_handler(QuietAlsa);
  snd_mixer_t* mixer = nullptr;
  bool ok = false;
  if (App_OpenRegKey(&mixer)) {
    {
      snd_mixer_elem_t* element = nullptr;
      // "PCM" is tried only when "Master" is absent or has no playback volume. Clearing element
      // after a miss keeps an unsuitable last candidate from being read below.
      for (const char* name : {"Master", "PCM"}) {
        snd_mixer_selem_id_t* id = nullptr;
        if (snd_mixer_selem_id_malloc(&id) != 0) break;
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        element = snd_mixer_find_selem(mixer, id);
        snd_mixer_selem_id_free(id);
        if (element != nullptr && snd_mixer_selem_has_playback_volume(element)) break;
        element = nullptr;
      }
      long minimum = 0, maximum = 0, value = 0;
      // A mixer without a playback volume control has no volume to report (not a volume of 0).
      if (element != nullptr && snd_mixer_selem_get_playback_volume_range(element, &minimum, &maximum) == 0 &&
          snd_mixer_selem_get_playback_volume(element, SND_MIXER_SCHN_FRONT_LEFT, &value) == 0) {
        // Stays 1 for a control without a switch, which therefore counts as on.
        int on = 1;
        if (snd_mixer_selem_has_playback_switch(element)) {
          snd_mixer_selem_get_playback_switch(element, SND_MIXER_SCHN_FRONT_LEFT, &on);
        }
        *volumeWord = Ext_MixerVolumeWord(minimum, maximum, value, on != 0);
        ok = true;
      }
    }
    // Closed only after the last read, because element belongs to the mixer.
    snd_mixer_close(mixer);
  }
  // Null puts ALSA's default error handler back.
  snd_lib_error_set_handler(nullptr);
  return ok;
}

ExtMixerReader g_mixerReader = ReadAlsaMixer;

// The interface's line of /proc/net/wireless: "  wlan0: 0000   54.  -56.  -256 ...", the level third.
bool FindWirelessLevel(const std::string& table, const std::string& name, int32_t* dbm) {
  for (size_t at = 0; at < table.size();) {
    size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(at, end - at);
    // Moved on before the checks, so that continue goes to the next line instead of repeating this
    // one.
    at = end + 1;
    size_t first = line.find_first_not_of(" \t");
    size_t colon = line.find(':');
    // The whole text between the indent and the colon must equal name, so wlan1 does not match
    // wlan10. Heading lines without a colon are skipped too.
    if (first == std::string::npos || colon == std::string::npos || line.compare(first, colon - first, name) != 0) {
      continue;
    }
    const char* p = line.c_str() + colon + 1;
    char* stop = nullptr;
    std::strtol(p, &stop, 16);  // status
    std::strtod(stop, &stop);   // link quality
    const char* levelText = stop;
    // A level of 200 becomes 200 - 256 = -56 below, while -56 stays as it is.
    double level = std::strtod(levelText, &stop);
    if (stop == levelText) return false;
    // Older drivers give the level as an unsigned byte.
    if (level > 63) level -= 256;
    *dbm = static_cast<int32_t>(level);
    return true;
  }
  return false;
}

}  // namespace

void Ext_SetMixerReader(ExtMixerReader reader) { g_mixerReader = reader != nullptr ? reader : ReadAlsaMixer; }

uint32_t Ext_MixerVolumeWord(long minimum, long maximum, long value, bool switchedOn) {
  // The range test also keeps the division below from dividing by zero.
  if (!switchedOn || maximum <= minimum || value <= minimum) return 0;
  if (value >= maximum) return 0xFFFFFFFFu;
  // Rounded up, so that the percentage read back through the word is the mixer's own.
  return static_cast<uint32_t>(
      std::ceil(static_cast<double>(value - minimum) / static_cast<double>(maximum - minimum) * 4294967295.0));
}

// Truncates: 32 in a range of 0 to 64 gives the word 2147483648 and reads back as 50, where a word
// rounded down would give 49.
int32_t Ext_VolumePercent(uint32_t volumeWord) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<double>(volumeWord) / 4294967295.0 * 100.0));
}

// Linear between -100 and -40 dBm, fraction dropped: -70 gives 50, -99 gives 1.
int32_t Ext_SignalPercent(int32_t dbm) {
  if (dbm >= -40) return 100;
  if (dbm <= -100) return 0;
  float percent = static_cast<float>(dbm + 100) * 0.016666668f * 100.0f;
  return static_cast<int32_t>(percent);
}

bool Ext_ReadWireless(int32_t* dbm) {
  std::string root = Ext_SystemRoot();
  std::string folder = root + "/sys/class/net/";
  for (const std::string& name : Ext_ListFolder(folder)) {
    std::string base = folder + name;
    bool wireless = Ext_FolderExists(base + "/wireless") || Ext_FolderExists(base + "/phy80211");
    std::string state;
    // The first wireless interface that is up, in listing order, decides the answer.
    if (!wireless || !Ext_ReadSystemLine(base + "/operstate", &state) || state != "up") continue;
    std::string table;
    *dbm = 0;
    if (Ext_ReadSystemFile(root + "/proc/net/wireless", &table)) FindWirelessLevel(table, name, dbm);
    return true;
  }
  return false;
}

namespace {

// A fresh power reading: 1 on external power (no percentage then), else 0 with the battery's
// percentage in *percent (0 to 100, or OS_POWER_PERCENT_UNKNOWN).
int32_t App_QueryPowerStatus(int32_t* percent) {
  OsPowerStatus status;
  Os_PowerRead(Ext_SystemRoot().c_str(), &status);
  if (status.externalPower) return 1;
  *percent = status.batteryPercent;
  return 0;
}

}  // namespace

int32_t Hostext_PowerObjectCharging(intptr_t, intptr_t) {
  int32_t percent = 0;
  return App_QueryPowerStatus(&percent);
}

// Returns 1 only on battery power with 1 to 100 percent left. An empty battery stores 0 and
// returns 0; on external power *percent is untouched.
int32_t Hostext_PowerObjectRemaining(intptr_t, intptr_t, int32_t* percent) {
  int32_t battery = 0;
  if (App_QueryPowerStatus(&battery) != 0 || percent == nullptr) return 0;
  // Above 100 (255: the system cannot tell) is no reading at all.
  if (battery > 100) return 0;
  *percent = battery;
  return battery != 0 ? 1 : 0;
}

// No readable volume counts as muted, and so does a volume below one percent, which truncates to
// 0.
int32_t Hostext_SoundObjectMuted(intptr_t, intptr_t) {
  uint32_t word = 0;
  if (!g_mixerReader(&word)) return 1;
  return Ext_VolumePercent(word) == 0 ? 1 : 0;
}

// On failure *volume keeps its old value.
int32_t Hostext_SoundObjectVolume(intptr_t, intptr_t, int32_t* volume) {
  uint32_t word = 0;
  if (!g_mixerReader(&word)) return 0;
  if (volume != nullptr) *volume = Ext_VolumePercent(word);
  return 1;
}

int32_t Hostext_WirelessObjectAvailable(intptr_t, intptr_t) {
  int32_t dbm = 0;
  return Ext_ReadWireless(&dbm) ? 1 : 0;
}

// Unlike the volume query, this writes 0 when no interface is found.
int32_t Hostext_WirelessObjectSignalStrength(intptr_t, intptr_t, int32_t* strength) {
  int32_t dbm = 0;
  bool found = Ext_ReadWireless(&dbm);
  if (strength != nullptr) *strength = found ? Ext_SignalPercent(dbm) : 0;
  return found ? 1 : 0;
}
