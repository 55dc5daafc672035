// The parameter table as documented: id, long name, short name (- for none),
// range, value type and host index (- when not automatable), one row per id.
#pragma once

// Holds the expected parameter table as one raw string, so spaces, quotes and line breaks are all
// part of the data. The text opens with a line break before row 0 and has none after row 262. Ids
// ascend with gaps (4 is followed by 11), so an id is not a row position, and names repeat
// ("Delay" is 140, 189 and 190), so only the id identifies a row. Host indices run from 0 to 32,
// each used once, in their own order: id 234 has 0, id 0 has 8. A short name does not imply a host
// index, as id 1 shows.
inline const char* const kDocumentedParameterRows = R"ROWS(
| 0 | "Preamp Gain" | "Pre Gain" | 0.0 | 10.0 | 2 float | 8 |
| 1 | "Bass (tone control)" | "Bass" | 0.0 | 10.0 | 2 float | - |
| 2 | "Mid (tone control)" | "Mid" | 0.0 | 10.0 | 2 float | - |
| 3 | "Treble (tone control)" | "Treble" | 0.0 | 10.0 | 2 float | - |
| 4 | "Clean" | "CleanDrt" | 0.0 | 1.0 | 4 bool | 16 |
| 11 | "Frequency (1st)" | - | 10.0 | 22000.0 | 2 float | - |
| 12 | "Db (1st)" | - | -24.0 | 24.0 | 2 float | - |
| 13 | "Q-value, sharpness (1st)" | - | 0.0 | 10.0 | 2 float | - |
| 14 | "Type (1st)" | - | 0.0 | 10.0 | 1 int | - |
| 15 | "Frequency (2nd)" | - | 10.0 | 22000.0 | 2 float | - |
| 16 | "Db (2nd)" | - | -24.0 | 24.0 | 2 float | - |
| 17 | "Q-value, sharpness (2nd)" | - | 0.0 | 10.0 | 2 float | - |
| 18 | "Type (2nd)" | - | 0.0 | 10.0 | 1 int | - |
| 19 | "Enable or disable feature 1" | - | 0.0 | 1.0 | 4 bool | - |
| 20 | "Enable or disable feature 2" | - | 0.0 | 1.0 | 4 bool | - |
| 21 | "Enable or disable feature 3" | - | 0.0 | 1.0 | 4 bool | - |
| 22 | "Enable or disable feature 4" | - | 0.0 | 1.0 | 4 bool | - |
| 23 | "Power amp drive: lead post gain or master volume" | "Drive" | 0.0 | 10.0 | 2 float | 17 |
| 24 | "Reverb length" | "RevrbLen" | 0.0 | 3000.0 | 2 float | 27 |
| 28 | "Output level" | "Out Vol" | -32.0 | 32.0 | 2 float | 18 |
| 29 | "From frequency" | - | 100.0 | 500.0 | 2 float | - |
| 30 | "To frequency" | - | 200.0 | 2000.0 | 2 float | - |
| 31 | "LFO rate" | - | 0.0 | 10.0 | 2 float | - |
| 61 | "Enable or disable filter (1st)" | - | 0.0 | 1.0 | 4 bool | - |
| 62 | "Enable or disable filter (2nd)" | - | 0.0 | 1.0 | 4 bool | - |
| 63 | "Enable or disable filter (3rd)" | - | 0.0 | 1.0 | 4 bool | - |
| 64 | "Frequency (3rd)" | - | 10.0 | 22000.0 | 2 float | - |
| 65 | "Db (3rd)" | - | -24.0 | 24.0 | 2 float | - |
| 66 | "Q-value, sharpness (3rd)" | - | 0.0 | 10.0 | 2 float | - |
| 67 | "Type (3rd)" | - | 0.0 | 10.0 | 1 int | - |
| 72 | "Echo amount" | - | -24.0 | 0.0 | 2 float | - |
| 73 | "Second order filter (1st)" | - | 0.0 | 1.0 | 4 bool | - |
| 74 | "Second order filter (2nd)" | - | 0.0 | 1.0 | 4 bool | - |
| 75 | "Second order filter (3rd)" | - | 0.0 | 1.0 | 4 bool | - |
| 76 | "Enable or disable filter (4th)" | - | 0.0 | 1.0 | 4 bool | - |
| 77 | "Frequency (4th)" | - | 10.0 | 22000.0 | 2 float | - |
| 78 | "Db (4th)" | - | -24.0 | 24.0 | 2 float | - |
| 79 | "Q-value, sharpness (4th)" | - | 0.0 | 10.0 | 2 float | - |
| 80 | "Type (4th)" | - | 0.0 | 10.0 | 1 int | - |
| 81 | "Second order filter (4th)" | - | 0.0 | 1.0 | 4 bool | - |
| 82 | "Enable or disable filter (5th)" | - | 0.0 | 1.0 | 4 bool | - |
| 83 | "Frequency (5th)" | - | 10.0 | 22000.0 | 2 float | - |
| 84 | "Db (5th)" | - | -24.0 | 24.0 | 2 float | - |
| 85 | "Q-value, sharpness (5th)" | - | 0.0 | 10.0 | 2 float | - |
| 86 | "Type (5th)" | - | 0.0 | 10.0 | 1 int | - |
| 87 | "Second order filter (5th)" | - | 0.0 | 1.0 | 4 bool | - |
| 88 | "Enable or disable filter (6th)" | - | 0.0 | 1.0 | 4 bool | - |
| 89 | "Frequency (6th)" | - | 10.0 | 22000.0 | 2 float | - |
| 90 | "Db (6th)" | - | -24.0 | 24.0 | 2 float | - |
| 91 | "Q-value, sharpness (6th)" | - | 0.0 | 10.0 | 2 float | - |
| 92 | "Type (6th)" | - | 0.0 | 10.0 | 1 int | - |
| 93 | "Second order filter (6th)" | - | 0.0 | 1.0 | 4 bool | - |
| 94 | "Enable or disable filter (7th)" | - | 0.0 | 1.0 | 4 bool | - |
| 95 | "Frequency (7th)" | - | 10.0 | 22000.0 | 2 float | - |
| 96 | "Db (7th)" | - | -24.0 | 24.0 | 2 float | - |
| 97 | "Q-value, sharpness (7th)" | - | 0.0 | 10.0 | 2 float | - |
| 98 | "Type (7th)" | - | 0.0 | 10.0 | 1 int | - |
| 99 | "Second order filter (7th)" | - | 0.0 | 1.0 | 4 bool | - |
| 100 | "Enable or disable filter (8th)" | - | 0.0 | 1.0 | 4 bool | - |
| 101 | "Frequency (8th)" | - | 10.0 | 22000.0 | 2 float | - |
| 102 | "Db (8th)" | - | -24.0 | 24.0 | 2 float | - |
| 103 | "Q-value, sharpness (8th)" | - | 0.0 | 10.0 | 2 float | - |
| 104 | "Type (8th)" | - | 0.0 | 10.0 | 1 int | - |
| 105 | "Second order filter (8th)" | - | 0.0 | 1.0 | 4 bool | - |
| 106 | "Amp gain 1: lead or channel gain, Heron normal" | "Gain 1" | 0.0 | 10.0 | 2 float | 9 |
| 107 | "Amp gain 2: rhythm gain, volume, Heron pre gain" | "Gain 2" | 0.0 | 10.0 | 2 float | 10 |
| 108 | "Amp gain 3 (no model uses it)" | "Gain 3" | 0.0 | 10.0 | 2 float | 11 |
| 110 | "Compression" | - | 0.0 | 10.0 | 2 float | - |
| 111 | "Threshold" | - | -48.0 | 0.0 | 2 float | - |
| 112 | "Attack" | - | 0.0 | 10.0 | 2 float | - |
| 113 | "Output level" | - | -16.0 | 16.0 | 2 float | - |
| 114 | "Enable or disable module" | - | 0.0 | 1.0 | 4 bool | - |
| 122 | "Blend type 1" | - | 0.0 | 10.0 | 2 float | - |
| 123 | "Blend type 2" | - | 0.0 | 10.0 | 2 float | - |
| 124 | "Blend type 3" | - | 0.0 | 10.0 | 2 float | - |
| 127 | "Enhancer frequency" | - | 1000.0 | 3000.0 | 2 float | - |
| 128 | "Enhancer delay" | - | 0.0 | 20.0 | 2 float | - |
| 140 | "Delay" | - | 0.0 | 100.0 | 2 float | - |
| 141 | "Dry/wet mix" | - | 0.0 | 100.0 | 2 float | - |
| 142 | "Feedback" | - | 0.0 | 10.0 | 2 float | - |
| 143 | "Speed" | - | 0.0 | 10.0 | 2 float | - |
| 144 | "Depth" | - | 0.0 | 10.0 | 2 float | - |
| 145 | "Stereo width" | - | 0.0 | 10.0 | 2 float | - |
| 146 | "Filter coloring" | - | 0.0 | 10.0 | 2 float | - |
| 150 | "Bass adjust" | - | -16.0 | 16.0 | 2 float | - |
| 151 | "Mid adjust" | - | -16.0 | 16.0 | 2 float | - |
| 152 | "Treble adjust" | - | -16.0 | 16.0 | 2 float | - |
| 158 | "Blend type" | - | 0.0 | 100.0 | 2 float | - |
| 159 | "Trigger delay" | - | -20.0 | 20.0 | 2 float | - |
| 160 | "Sensitivity" | - | 0.0 | 10.0 | 2 float | - |
| 161 | "Filter coloring" | - | -32.0 | 32.0 | 2 float | - |
| 162 | "Reverb amount" | "RevrbMix" | 0.0 | 100.0 | 2 float | 26 |
| 163 | "Filter amount" | - | -16.0 | 16.0 | 2 float | - |
| 164 | "Filter 2 amount" | - | -16.0 | 16.0 | 2 float | - |
| 165 | "Depth 2" | - | 0.0 | 10.0 | 2 float | - |
| 166 | "Tremolo depth" | "TremDpt" | 0.0 | 10.0 | 2 float | 19 |
| 167 | "Tremolo speed" | "TremSpd" | 0.0 | 10.0 | 2 float | 20 |
| 168 | "Threshold 1" | - | 0.0 | 10.0 | 2 float | - |
| 169 | "Threshold 2" | - | 0.0 | 10.0 | 2 float | - |
| 170 | "Threshold 3" | - | 0.0 | 10.0 | 2 float | - |
| 171 | "Threshold 4" | - | 0.0 | 10.0 | 2 float | - |
| 172 | "Custom gate frequency" | - | 10.0 | 22000.0 | 2 float | - |
| 173 | "Stress, Type A" | - | 0.0 | 10.0 | 2 float | - |
| 174 | "Stress, Type B" | - | 0.0 | 10.0 | 2 float | - |
| 178 | "Overtones" | - | 0.0 | 10.0 | 2 float | - |
| 179 | "Pedal control" | - | 0.0 | 10.0 | 2 float | - |
| 180 | "Amp channel: rhythm, ultra or lead; Heron boost" | "Channel" | 0.0 | 1.0 | 4 bool | 21 |
| 181 | "Amp bright; Cobalt, Quarry: crunch channel" | "Bright" | 0.0 | 1.0 | 4 bool | 22 |
| 182 | "Amp crunch; Cobalt, Quarry: clean channel" | "Crunch" | 0.0 | 1.0 | 4 bool | 23 |
| 183 | "Amp fat switch (Cobalt)" | "Fat" | 0.0 | 1.0 | 4 bool | 24 |
| 184 | "Phase" | - | 0.0 | 10.0 | 2 float | - |
| 186 | "Amount" | - | 0.0 | 10.0 | 2 float | - |
| 187 | "Speed up" | - | 0.0 | 10.0 | 2 float | - |
| 188 | "Speed down" | - | 0.0 | 10.0 | 2 float | - |
| 189 | "Delay" | - | 0.0 | 10.0 | 2 float | - |
| 190 | "Delay" | - | 1.0 | 1000.0 | 2 float | - |
| 191 | "Direct tap" | - | 0.0 | 10.0 | 2 float | - |
| 192 | "Tap 1" | - | 0.0 | 10.0 | 2 float | - |
| 193 | "Tap 2" | - | 0.0 | 10.0 | 2 float | - |
| 194 | "Tap 3" | - | 0.0 | 10.0 | 2 float | - |
| 195 | "Tap 4" | - | 0.0 | 10.0 | 2 float | - |
| 196 | "Mono / stereo" | - | 0.0 | 1.0 | 4 bool | - |
| 197 | "Tap tempo" | - | 0.0 | 1.0 | 4 bool | - |
| 198 | "Amp switch E (no model uses it)" | "Switch E" | 0.0 | 1.0 | 4 bool | 25 |
| 199 | "Presence" | "Presence" | 0.0 | 10.0 | 2 float | - |
| 200 | "Normalize input" | - | 0.0 | 1.0 | 4 bool | - |
| 201 | "Normalize input" | - | 0.0 | 1.0 | 4 bool | - |
| 202 | "Input level" | - | -32.0 | 32.0 | 2 float | - |
| 203 | "Dry/wet mix (No 2)" | - | 0.0 | 100.0 | 2 float | - |
| 205 | "Noise Control" | - | 0.0 | 10.0 | 2 float | - |
| 206 | "Attack" | - | 1.0 | 100.0 | 2 float | - |
| 207 | "Release" | - | 1.0 | 1000.0 | 2 float | - |
| 208 | "Saturation" | - | 0.0 | 10.0 | 2 float | - |
| 229 | "Output level 2" | - | -32.0 | 32.0 | 2 float | - |
| 230 | "Pan chain A" | - | 0.0 | 100.0 | 2 float | - |
| 231 | "Pan chain B" | - | 0.0 | 100.0 | 2 float | - |
| 232 | "Delay 2" | - | 0.0 | 100.0 | 2 float | - |
| 233 | "Feedback" | - | -1.0 | 1.0 | 2 float | - |
| 234 | "Distpedal Gain" | "Ped Gain" | 0.0 | 10.0 | 2 float | 0 |
| 235 | "Distpedal Gain2" | "Ped Gai2" | 0.0 | 10.0 | 2 float | 1 |
| 236 | "Distpedal Output volume" | "Ped Out" | -32.0 | 32.0 | 2 float | 2 |
| 237 | "Distpedal Bass" | "Ped Bass" | 0.0 | 10.0 | 2 float | 3 |
| 238 | "Distpedal Mid" | "Ped Mid" | 0.0 | 10.0 | 2 float | 4 |
| 239 | "Distpedal Treble" | "Ped Treb" | 0.0 | 10.0 | 2 float | 5 |
| 240 | "Distpedal Tone" | "Ped Tone" | 0.0 | 10.0 | 2 float | 6 |
| 241 | "Distpedal Mix" | "Ped Mix" | 0.0 | 100.0 | 2 float | 7 |
| 242 | "Wow-Wah Amount/Position" | "Wah Pos" | 0.0 | 10.0 | 2 float | 28 |
| 243 | "Wow-Wah Mix" | "Wah Mix" | 0.0 | 100.0 | 2 float | 29 |
| 244 | "Amp Bass (tone control)" | "AmpBass" | 0.0 | 10.0 | 2 float | 12 |
| 245 | "Amp Mid (tone control)" | "AmpMid" | 0.0 | 10.0 | 2 float | 13 |
| 246 | "Amp Treble (tone control)" | "AmpTreb" | 0.0 | 10.0 | 2 float | 14 |
| 247 | "Amp Presence" | "AmpPres" | 0.0 | 10.0 | 2 float | 15 |
| 248 | "Poweramp Output level" | "Amp Out" | -32.0 | 32.0 | 2 float | 30 |
| 249 | "Preamp Output level" | "Pre Out" | -32.0 | 32.0 | 2 float | 31 |
| 250 | "Power amp drive 2: rhythm or Heron post gain" | "Drive 2" | 0.0 | 10.0 | 2 float | 32 |
| 261 | "Amp Resonance" | "AmpRes" | 0.0 | 10.0 | 2 float | - |
| 262 | "Attack speed (ms)" | "Attack" | 1.0 | 500.0 | 2 float | - |)ROWS";
