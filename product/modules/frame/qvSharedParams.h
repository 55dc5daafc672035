// Facts of the parameter ids that modules of more than one family name (the
// amps, preamps and power amps; the equalisers' bands; the modulation and
// delay effects): each is declared once here and named by each module's id
// constants. An id one module (or one family header) owns is declared there.
#pragma once

#include "product/modules/frame/qvParamRows.h"

// Tone stacks: the amps', the tone-stack tool's and the distortion pedal's.
inline constexpr qvParamFacts kQvParamToneBass = qvFloatFacts(1, "Bass (tone control)", 0, 10, "Bass");
inline constexpr qvParamFacts kQvParamToneMid = qvFloatFacts(2, "Mid (tone control)", 0, 10, "Mid");
inline constexpr qvParamFacts kQvParamToneTreble = qvFloatFacts(3, "Treble (tone control)", 0, 10, "Treble");
// The amps' and preamps' channel, gain and switch controls.
inline constexpr qvParamFacts kQvParamClean = qvSwitchFacts(4, "Clean", "CleanDrt", 16);
inline constexpr qvParamFacts kQvParamPowerDrive = qvFloatFacts(23, "Power amp drive: lead post gain or master volume",
                                                                0, 10, "Drive", 17);
inline constexpr qvParamFacts kQvParamAmpGain1 = qvFloatFacts(106, "Amp gain 1: lead or channel gain, Heron normal",
                                                              0, 10, "Gain 1", 9);
inline constexpr qvParamFacts kQvParamAmpGain2 = qvFloatFacts(107, "Amp gain 2: rhythm gain, volume, Heron pre gain",
                                                              0, 10, "Gain 2", 10);
inline constexpr qvParamFacts kQvParamAmpChannel = qvSwitchFacts(180, "Amp channel: rhythm, ultra or lead; Heron boost",
                                                                 "Channel", 21);
// The constant's name fits only part of the models: on the two its text names, this id is the
// crunch channel and id 182, kQvParamAmpCrunch, is the clean one. Go by the text when wiring those
// models, or the two channels come out swapped.
inline constexpr qvParamFacts kQvParamAmpBright = qvSwitchFacts(181, "Amp bright; Cobalt, Quarry: crunch channel",
                                                                "Bright", 22);
inline constexpr qvParamFacts kQvParamAmpCrunch = qvSwitchFacts(182, "Amp crunch; Cobalt, Quarry: clean channel",
                                                                "Crunch", 23);
inline constexpr qvParamFacts kQvParamAmpFat = qvSwitchFacts(183, "Amp fat switch (Cobalt)", "Fat", 24);
inline constexpr qvParamFacts kQvParamNoiseControl = qvFloatFacts(205, "Noise Control", 0, 10);
// Ids 244 to 246 give bass, mid and treble a second set of ids beside 1 to 3, with the same 0 to
// 10 range. qvAmpToneId pairs them as aliases, so a range changed here has to change on the
// partner too, or a value such as 9 could fit one and not the other.
inline constexpr qvParamFacts kQvParamAmpBass = qvFloatFacts(244, "Amp Bass (tone control)", 0, 10, "AmpBass", 12);
inline constexpr qvParamFacts kQvParamAmpMid = qvFloatFacts(245, "Amp Mid (tone control)", 0, 10, "AmpMid", 13);
inline constexpr qvParamFacts kQvParamAmpTreble = qvFloatFacts(246, "Amp Treble (tone control)", 0, 10, "AmpTreb", 14);
inline constexpr qvParamFacts kQvParamAmpPresence = qvFloatFacts(247, "Amp Presence", 0, 10, "AmpPres", 15);
inline constexpr qvParamFacts kQvParamPowerOutputLevel = qvFloatFacts(248, "Poweramp Output level",
                                                                      -32, 32, "Amp Out", 30);
inline constexpr qvParamFacts kQvParamPowerDrive2 = qvFloatFacts(250, "Power amp drive 2: rhythm or Heron post gain",
                                                                 0, 10, "Drive 2", 32);
inline constexpr qvParamFacts kQvParamAmpResonance = qvFloatFacts(261, "Amp Resonance", 0, 10, "AmpRes");
// Levels.
inline constexpr qvParamFacts kQvParamOutputLevel = qvFloatFacts(28, "Output level", -32, 32, "Out Vol", 18);
inline constexpr qvParamFacts kQvParamOutputLevel2 = qvFloatFacts(229, "Output level 2", -32, 32);
// Shares its text with id 28 but has half the reach: 20 lies within -32 to 32 and outside this
// range. The text cannot tell the two apart, so the constant a module names decides which limits
// hold.
inline constexpr qvParamFacts kQvParamEffectOutputLevel = qvFloatFacts(113, "Output level", -16, 16);
// Switches of several modules (a bright or voicing switch, a mute, an ambience).
inline constexpr qvParamFacts kQvParamFeature1 = qvSwitchFacts(19, "Enable or disable feature 1");
// The text names no function, since modules put these three ids to different uses; what feature 2
// switches is settled by the module that names it.
inline constexpr qvParamFacts kQvParamFeature2 = qvSwitchFacts(20, "Enable or disable feature 2");
inline constexpr qvParamFacts kQvParamFeature3 = qvSwitchFacts(21, "Enable or disable feature 3");
// Delays, modulation and reverbs.
inline constexpr qvParamFacts kQvParamReverbLength = qvFloatFacts(24, "Reverb length", 0, 3000, "RevrbLen", 27);
// Milliseconds in the chorus, whose row for this control writes chorus.delayMs; its factory value
// is 20.
inline constexpr qvParamFacts kQvParamDelay = qvFloatFacts(140, "Delay", 0, 100);
// On a scale of 100, unlike the 0 to 10 of feedback, speed, depth and width. The chorus hands the
// value to setMixPercent unscaled, so its factory 90 means 90 percent.
inline constexpr qvParamFacts kQvParamDryWetMix = qvFloatFacts(141, "Dry/wet mix", 0, 100);
inline constexpr qvParamFacts kQvParamFeedback = qvFloatFacts(142, "Feedback", 0, 10);
inline constexpr qvParamFacts kQvParamSpeed = qvFloatFacts(143, "Speed", 0, 10);
inline constexpr qvParamFacts kQvParamDepth = qvFloatFacts(144, "Depth", 0, 10);
inline constexpr qvParamFacts kQvParamStereoWidth = qvFloatFacts(145, "Stereo width", 0, 10);
inline constexpr qvParamFacts kQvParamFilterColoring = qvFloatFacts(146, "Filter coloring", 0, 10);
inline constexpr qvParamFacts kQvParamReverbAmount = qvFloatFacts(162, "Reverb amount", 0, 100, "RevrbMix", 26);
// The one signed range among the delay, modulation and reverb ids: 0 is the middle, not the
// bottom.
inline constexpr qvParamFacts kQvParamFilterAmount = qvFloatFacts(163, "Filter amount", -16, 16);
// Easily confused with kQvParamThreshold (id 111), which runs from -48 to 0. The two ranges meet
// only at 0, so a value such as -20 fits that one and lies outside this one.
inline constexpr qvParamFacts kQvParamThreshold1 = qvFloatFacts(168, "Threshold 1", 0, 10);
// Compressors.
inline constexpr qvParamFacts kQvParamCompression = qvFloatFacts(110, "Compression", 0, 10);
inline constexpr qvParamFacts kQvParamThreshold = qvFloatFacts(111, "Threshold", -48, 0);

// The ids the amplifier models (the Heron apart) name alike: the tone stack and
// the output level, each with its alias; then the presence and resonance too.
struct qvAmpToneId {
    // The members are references, so qvAmpToneId::Bass is kQvParamToneBass itself, not a copy, and
    // an edit to the constant shows here as well. They can be constexpr because the constants they
    // bind to have static storage.
    static constexpr const qvParamFacts& Bass = kQvParamToneBass;
    static constexpr const qvParamFacts& Mid = kQvParamToneMid;
    static constexpr const qvParamFacts& Treble = kQvParamToneTreble;
    static constexpr const qvParamFacts& OutputLevel = kQvParamOutputLevel;
    // The aliases 244 to 246 and 248 stand beside ids 1 to 3 and 28. Id 247 is left out of the
    // run: it is the presence, which qvAmpVoiceId adds.
    static constexpr const qvParamFacts& BassAlias = kQvParamAmpBass;
    static constexpr const qvParamFacts& MidAlias = kQvParamAmpMid;
    static constexpr const qvParamFacts& TrebleAlias = kQvParamAmpTreble;
    static constexpr const qvParamFacts& OutputLevelAlias = kQvParamPowerOutputLevel;
};
// Inherits the eight names above, so a model with presence and resonance needs just this one
// struct. Neither of the two added controls has an alias here.
struct qvAmpVoiceId : qvAmpToneId {
    static constexpr const qvParamFacts& Presence = kQvParamAmpPresence;
    static constexpr const qvParamFacts& Resonance = kQvParamAmpResonance;
};

// The ids of a swept delay's controls (the chorus's and the flanger's).
struct qvSweptDelayId {
    // The seven members run through ids 140 to 146 in order, and the chorus's table lists its rows
    // by the same names in the same order.
    static constexpr const qvParamFacts& Delay = kQvParamDelay;
    static constexpr const qvParamFacts& Mix = kQvParamDryWetMix;
    static constexpr const qvParamFacts& Feedback = kQvParamFeedback;
    static constexpr const qvParamFacts& Speed = kQvParamSpeed;
    static constexpr const qvParamFacts& Depth = kQvParamDepth;
    static constexpr const qvParamFacts& Width = kQvParamStereoWidth;
    static constexpr const qvParamFacts& Coloring = kQvParamFilterColoring;
};

// The six ids of an equaliser band, in the ids' order of qelEqBandIds.
struct qvEqBandParams {
    // The table below fills these by position, and as all six share one type, two swapped entries
    // still compile. Look a band's ids up rather than computing them: band 1 has 11 to 14, then 61
    // and 73, and band 3 has 64 to 67, then 63 and 75. Only from band 4 on do they form blocks of
    // six, with the on switch first and the second-order switch last: 76 to 81, then 82 to 87, up
    // to 100 to 105 for band 8.
    qvParamFacts frequency, gain, q, type, on, secondOrder;
};
// Bands 1 to 8 (the ids of kQelEqBandIds).
inline constexpr qvEqBandParams kQvEqBandParams[] = {
    {qvFloatFacts(11, "Frequency (1st)", 10, 22000), qvFloatFacts(12, "Db (1st)", -24, 24),
     qvFloatFacts(13, "Q-value, sharpness (1st)", 0, 10), qvIntFacts(14, "Type (1st)", 0, 10),
     qvSwitchFacts(61, "Enable or disable filter (1st)"), qvSwitchFacts(73, "Second order filter (1st)")},
    {qvFloatFacts(15, "Frequency (2nd)", 10, 22000), qvFloatFacts(16, "Db (2nd)", -24, 24),
     qvFloatFacts(17, "Q-value, sharpness (2nd)", 0, 10), qvIntFacts(18, "Type (2nd)", 0, 10),
     qvSwitchFacts(62, "Enable or disable filter (2nd)"), qvSwitchFacts(74, "Second order filter (2nd)")},
    {qvFloatFacts(64, "Frequency (3rd)", 10, 22000), qvFloatFacts(65, "Db (3rd)", -24, 24),
     qvFloatFacts(66, "Q-value, sharpness (3rd)", 0, 10), qvIntFacts(67, "Type (3rd)", 0, 10),
     qvSwitchFacts(63, "Enable or disable filter (3rd)"), qvSwitchFacts(75, "Second order filter (3rd)")},
    {qvFloatFacts(77, "Frequency (4th)", 10, 22000), qvFloatFacts(78, "Db (4th)", -24, 24),
     qvFloatFacts(79, "Q-value, sharpness (4th)", 0, 10), qvIntFacts(80, "Type (4th)", 0, 10),
     qvSwitchFacts(76, "Enable or disable filter (4th)"), qvSwitchFacts(81, "Second order filter (4th)")},
    {qvFloatFacts(83, "Frequency (5th)", 10, 22000), qvFloatFacts(84, "Db (5th)", -24, 24),
     qvFloatFacts(85, "Q-value, sharpness (5th)", 0, 10), qvIntFacts(86, "Type (5th)", 0, 10),
     qvSwitchFacts(82, "Enable or disable filter (5th)"), qvSwitchFacts(87, "Second order filter (5th)")},
    {qvFloatFacts(89, "Frequency (6th)", 10, 22000), qvFloatFacts(90, "Db (6th)", -24, 24),
     qvFloatFacts(91, "Q-value, sharpness (6th)", 0, 10), qvIntFacts(92, "Type (6th)", 0, 10),
     qvSwitchFacts(88, "Enable or disable filter (6th)"), qvSwitchFacts(93, "Second order filter (6th)")},
    {qvFloatFacts(95, "Frequency (7th)", 10, 22000), qvFloatFacts(96, "Db (7th)", -24, 24),
     qvFloatFacts(97, "Q-value, sharpness (7th)", 0, 10), qvIntFacts(98, "Type (7th)", 0, 10),
     qvSwitchFacts(94, "Enable or disable filter (7th)"), qvSwitchFacts(99, "Second order filter (7th)")},
    {qvFloatFacts(101, "Frequency (8th)", 10, 22000), qvFloatFacts(102, "Db (8th)", -24, 24),
     qvFloatFacts(103, "Q-value, sharpness (8th)", 0, 10), qvIntFacts(104, "Type (8th)", 0, 10),
     qvSwitchFacts(100, "Enable or disable filter (8th)"), qvSwitchFacts(105, "Second order filter (8th)")},
};
