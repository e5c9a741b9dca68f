#pragma once
// Interface sounds: wave files "SND\<name>.WAV" named by number in the sound-name file
// "MSG\SND.MSG" (one file for all languages), so that sounds can be exchanged without touching
// the program. Both calls honour the silent option; failures are reported only in diagnostic
// mode. They play through platform::soundPlayer(), which tests replace with a recorder.

// The system's wave playback flags, passed through.
enum PlayFlags : unsigned { pfWait = 0, pfAsync = 1, pfLoop = 8 };

// Plays the wave file named by text n of "MSG\SND.MSG"; true when it played.
bool PlayMessageSound(unsigned n, unsigned flags);

// Plays "SND\<name>.WAV" (relative to the current folder); a null name, or the silent option,
// stops the sound that plays. True when the request was taken. A name that would leave the
// folder, or make a path of more than 127 characters, is a missing sound.
bool PlayWave(const char* name, unsigned flags);
