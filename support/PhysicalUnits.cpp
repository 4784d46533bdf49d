/*
 * Holds the physical units as constant rows, turns them into two indexed tables and answers
 * lookups and SI conversions from them. For each table the rows are read once: Add appends a
 * record and numbers its dimension, then Finish turns the counts into first slots, so Finish has
 * to come last. Table() reaches the shared table and NarrowTable() the one with four more units;
 * g_built calls both at load time. After that nothing here writes to them. A conversion goes from
 * the unit's ordinal through slotOf to a record, and from there through Apply.
 */
#include "support/PhysicalUnits.h"

#include <array>
#include <numbers>
#include <vector>

namespace {

// The angle rows are written as fractions of pi so that their factors keep full double precision;
// a definition text such as 0.0174533 rad/s is only a rounded reading of kPi / 180.
constexpr double kPi = std::numbers::pi;

// A unit as it is written down in the source, before it becomes a TUnitRecord. The rows are filled
// by position, so the order of these fields must match the columns of kUnits, kNarrowBefore and
// kNarrowAfter.
struct TUnitDef {
  // In the narrow rows this also carries the ordinals 252 to 255, cast to the enum; only
  // NarrowTable() has records for them.
  TNUMessurement unit;
  TNormUnit dimension;
  // Copied into the record as it stands; nothing in the build or the conversion decides by it.
  std::uint16_t flags;
  // Some names end in a blank, as the one for square metres does. The blank belongs to the name,
  // because UnitFromName compares the whole text.
  const char* shortName;
  // Text only: no conversion reads it, so a changed factor has to be carried over into this column
  // by hand.
  const char* definition;
  // How many SI units one of this unit makes: 36 km/h times 0.2777777777777778 gives 10 m/s.
  double factor;
  // Added after the multiplication, so it is given in the SI unit and not in the row's own. For
  // Fahrenheit, 32 * 5/9 is 17.7778, and adding 255.3722 gives 273.15 K. It is 0 for every unit
  // but Celsius and Fahrenheit.
  double offset;
};

// The units in build order; a dimension's units stand together, and the order
// of first appearance gives the dimension indexes.
const TUnitDef kUnits[] = {
    {cUM_Stk, cNU_pieces, 0x0003, "", "1", 1, 0},
    {cUM_Scale, cNU_scale, 0x0003, "", "1", 1, 0},
    {cUM_percent, cNU_scale, 0x0003, "%", "0.01", 0.01, 0},
    {cUM_dBA, cNU_noise, 0x0003, "dB(A)", "1 dB(A)", 1, 0},
    {cUM_Kelvin, cNU_temperature, 0x0003, "K", "1 K", 1, 0},
    {cUM_Celsius, cNU_temperature, 0x1C01, "° C", "0 °C = 273.15 K", 1, 273.15},
    {cUM_Fahrenheit, cNU_temperature, 0x0002, "° F", "32 °F = 0 °C", 5.0/9, 255.37222222222223},
    {cUM_GHz, cNU_frequency, 0x0003, "GHz", "1e+09 Hz", 1000000000, 0},
    {cUM_MHz, cNU_frequency, 0x0003, "MHz", "1e+06 Hz", 1000000, 0},
    {cUM_kHz, cNU_frequency, 0x0003, "kHz", "1000 Hz", 1000, 0},
    {cUM_Hz, cNU_frequency, 0x0003, "Hz", "1 Hz", 1, 0},
    {cUM_1_s, cNU_frequency, 0x0003, "1/s", "1 Hz", 1, 0},
    {cUM_1_min, cNU_frequency, 0x0003, "1/min", "0.0166667 Hz", 1.0/60, 0},
    {cUM_1_h, cNU_frequency, 0x0003, "1/h", "0.000277778 Hz", 1.0/3600, 0},
    {cUM_d, cNU_time, 0x0003, "d", "86400 s", 86400, 0},
    {cUM_h, cNU_time, 0x0003, "h", "3600 s", 3600, 0},
    {cUM_min, cNU_time, 0x0003, "min", "60 s", 60, 0},
    {cUM_s, cNU_time, 0x0003, "s", "1 s", 1, 0},
    {cUM_ms, cNU_time, 0x0003, "ms", "0.001 s", 0.001, 0},
    {cUM_deg_s3, cNU_angular_jerk, 0x0003, "deg/s³ ", "0.0174533 rad/s³", kPi / 180, 0},
    {cUM_deg_min3, cNU_angular_jerk, 0x0003, "deg/min³ ", "8.08023e-08 rad/s³", kPi / 38880000, 0},
    {cUM_1_s3, cNU_angular_jerk, 0x0003, "rad/s³ ", "1 rad/s³", 1, 0},
    {cUM_1_min3, cNU_angular_jerk, 0x0003, "rad/min³ ", "4.62963e-06 rad/s³", 1.0/216000, 0},
    {cUM_deg_s2, cNU_angular_acceleration, 0x0003, "deg/s² ", "0.0174533 rad/s²", kPi / 180, 0},
    {cUM_deg_min2, cNU_angular_acceleration, 0x0003, "deg/min² ", "4.84814e-06 rad/s²", kPi / 648000, 0},
    {cUM_rad_s2, cNU_angular_acceleration, 0x0003, "rad/s² ", "1 rad/s²", 1, 0},
    {cUM_rad_min2, cNU_angular_acceleration, 0x0003, "rad/min² ", "0.000277778 rad/s²", 1.0/3600, 0},
    {cUM_deg_s, cNU_angular_velocity, 0x0003, "deg/s", "0.0174533 rad/s", kPi / 180, 0},
    {cUM_deg_min, cNU_angular_velocity, 0x0003, "deg/min", "0.000290888 rad/s", kPi / 10800, 0},
    {cUM_rad_s, cNU_angular_velocity, 0x0003, "rad/s", "1 rad/s", 1, 0},
    {cUM_rad_min, cNU_angular_velocity, 0x0003, "rad/min", "0.0166667 rad/s", 1.0/60, 0},
    {cUM_deg, cNU_angle, 0x0003, "deg", "Pi/180", kPi / 180, 0},
    {cUM_rad, cNU_angle, 0x0003, "rad", "180/Pi", 1, 0},
    {cUM_m_s3, cNU_jerk, 0x1C01, "m/s³ ", "1 m/s³", 1, 0},
    {cUM_cm_s3, cNU_jerk, 0x1C01, "cm/s³ ", "0.01 m/s³", 0.01, 0},
    {cUM_mm_s3, cNU_jerk, 0x1C01, "mm/s³ ", "0.001 m/s³", 0.001, 0},
    {cUM_in_s3, cNU_jerk, 0x0002, "in/s³ ", "0.0254 m/s³", 0.0254, 0},
    {cUM_ft_s3, cNU_jerk, 0x0002, "ft/s³ ", "0.3048 m/s³", 0.3048, 0},
    {cUM_yd_s3, cNU_jerk, 0x0002, "yd/s³ ", "0.9144 m/s³", 0.9144, 0},
    {cUM_m_s2, cNU_acceleration, 0x1C01, "m/s² ", "1 m/s²", 1, 0},
    {cUM_GalD, cNU_acceleration, 0x0860, "Gal (D)", "0.01 m/s²", 0.01, 0},
    {cUM_mm_s2, cNU_acceleration, 0x1C01, "mm/s² ", "0.001 m/s²", 0.001, 0},
    {cUM_in_s2, cNU_acceleration, 0x0002, "in/s² ", "0.0254 m/s²", 0.0254, 0},
    {cUM_ft_s2, cNU_acceleration, 0x0002, "ft/s² ", "0.3048 m/s²", 0.3048, 0},
    {cUM_yd_s2, cNU_acceleration, 0x0002, "yd/s² ", "0.9144 m/s²", 0.9144, 0},
    {cUM_m_s, cNU_velocity, 0x1C01, "m/s", "1 m/s", 1, 0},
    {cUM_cm_s, cNU_velocity, 0x1C01, "cm/s", "0.01 m/s", 0.01, 0},
    {cUM_mm_s, cNU_velocity, 0x1C01, "mm/s", "0.001 m/s", 0.001, 0},
    {cUM_km_h, cNU_velocity, 0x1C01, "km/h", "0.277778 m/s", 0.2777777777777778, 0},
    {cUM_in_s, cNU_velocity, 0x0002, "in/s", "0.0254 m/s", 0.0254, 0},
    {cUM_ft_s, cNU_velocity, 0x0002, "ft/s", "0.3048 m/s", 0.3048, 0},
    {cUM_yd_s, cNU_velocity, 0x0002, "yd/s", "0.9144 m/s", 0.9144, 0},
    {cUM_mph, cNU_velocity, 0x0002, "mph", "0.44704 m/s", 0.44704, 0},
    {cUM_parsec, cNU_length, 0x0120, "parsec", "3.26 LJ", 3.0841136933184508e+16, 0},
    {cUM_AstronEinh, cNU_length, 0x0120, "AE (D)", "1.496e+11 m", 149600000000, 0},
    {cUM_LightYear, cNU_length, 0x0120, "LJ (D)", "9.46047e+15 m", 9460471451897088, 0},
    {cUM_kilometer, cNU_length, 0x1C01, "km", "1000 m", 1000, 0},
    {cUM_m, cNU_length, 0x1C01, "m", "1 m", 1, 0},
    {cUM_dm, cNU_length, 0x1C01, "dm", "0.1 m", 0.1, 0},
    {cUM_cm, cNU_length, 0x1C01, "cm", "0.01 m", 0.01, 0},
    {cUM_mm, cNU_length, 0x1C01, "mm", "0.001 m", 0.001, 0},
    {cUM_micrometer, cNU_length, 0x1C01, "µm", "1e-06 m", 1e-06, 0},
    {cUM_nanometer, cNU_length, 0x1C01, "nm", "1e-09 m", 1e-09, 0},
    {cUM_picometer, cNU_length, 0x1C01, "pm", "1e-12 m", 1e-12, 0},
    {cUM_Angstroem, cNU_length, 0x0860, "Å (D)", "1e-10 m", 1e-10, 0},
    {cUM_XE, cNU_length, 0x0860, "X.E. (D)", "1e-13 m", 1e-13, 0},
    {cUM_Linie, cNU_length, 0x0820, "Linie", "0.002256 m", 0.002256, 0},
    {cUM_TypPunkt, cNU_length, 0x0820, "typogr. Pkt", "0.000376 m", 0.000376, 0},
    {cUM_in, cNU_length, 0x0002, "in", "2.54 cm = 0.0254 m", 0.0254, 0},
    {cUM_microInch, cNU_length, 0x0002, "µin", "2.54e-08 m", 2.54e-08, 0},
    {cUM_milliInch, cNU_length, 0x0002, "mil", "2.54e-05 m", 2.54e-05, 0},
    {cUM_ft, cNU_length, 0x0002, "ft", "0.3048 m", 0.3048, 0},
    {cUM_yd, cNU_length, 0x0002, "yd", "0.9144 m", 0.9144, 0},
    {cUM_rod, cNU_length, 0x0022, "rod", "5.0292 m", 5.0292, 0},
    {cUM_pole, cNU_length, 0x0022, "pole", "5.0292 m", 5.0292, 0},
    {cUM_perch, cNU_length, 0x0022, "perch", "5.0292 m", 5.0292, 0},
    {cUM_fathom, cNU_length, 0x0022, "fathom", "1.8288 m", 1.8288, 0},
    {cUM_chain, cNU_length, 0x0022, "chain", "20.1168 m", 20.1168, 0},
    {cUM_furlong, cNU_length, 0x0022, "furlong", "201.168 m", 201.168, 0},
    {cUM_nMile, cNU_length, 0x00A0, "n mile", "1852 m", 1852, 0},
    {cUM_nMileUK, cNU_length, 0x0460, "n mile (UK)", "1853.18 m", 1853.184, 0},
    {cUM_MeileGeo, cNU_length, 0x0820, "geogr. Meile", "7420.4 m", 7420.4, 0},
    {cUM_faden, cNU_length, 0x00A0, "Faden (D)", "1.829 m", 1.829, 0},
    {cUM_MeileD, cNU_length, 0x0860, "Landmeile (D)", "7500 m", 7500, 0},
    {cUM_BayRuten, cNU_length, 0x0860, "bayr. Rute (D)", "2.91848 m", 2.91847563, 0},
    {cUM_PreuRuten, cNU_length, 0x0860, "preu. Rute (D)", "3.76608 m", 3.76607665, 0},
    {cUM_ha, cNU_area, 0x1C01, "ha", "10000 m²", 10000, 0},
    {cUM_a, cNU_area, 0x1C01, "a", "100 m²", 100, 0},
    {cUM_m2, cNU_area, 0x1C01, "m² ", "1 m²", 1, 0},
    {cUM_dm2, cNU_area, 0x1C01, "dm² ", "0.01 m²", 0.01, 0},
    {cUM_cm2, cNU_area, 0x1C01, "cm² ", "0.0001 m²", 0.0001, 0},
    {cUM_mm2, cNU_area, 0x1C01, "mm² ", "1e-06 m²", 1e-06, 0},
    {cUM_yd2, cNU_area, 0x0002, "yd² ", "0.836127 m²", 0.83612736, 0},
    {cUM_ft2, cNU_area, 0x0002, "ft² ", "0.092903 m²", 0.09290304, 0},
    {cUM_in2, cNU_area, 0x0002, "in² ", "0.00064516 m²", 0.00064516, 0},
    {cUM_mil2, cNU_area, 0x0022, "mil² ", "6.4516e-10 m²", 6.4516e-10, 0},
    {cUM_CirMil, cNU_area, 0x0022, "cir mil", "5.06707e-10 m²", 5.067074790974977e-10, 0},
    {cUM_CirInch, cNU_area, 0x0022, "cir in", "0.000506707 m²", 0.0005067074790974978, 0},
    {cUM_line2, cNU_area, 0x0022, "line² ", "6.4516e-08 m²", 6.4516e-08, 0},
    {cUM_rod2, cNU_area, 0x0022, "rod² ", "25.2929 m²", 25.29285264, 0},
    {cUM_chain2, cNU_area, 0x0022, "chain² ", "404.686 m²", 404.68564224, 0},
    {cUM_rood, cNU_area, 0x0022, "rood", "1011.71 m²", 1011.7141056, 0},
    {cUM_acre, cNU_area, 0x0022, "ac", "4046.86 m²", 4046.8564224, 0},
    {cUM_SectionUS, cNU_area, 0x0260, "section (US)", "2.58999e+06 m²", 2589988.110336, 0},
    {cUM_TownshipUS, cNU_area, 0x0260, "township (US)", "9.32396e+07 m²", 93239571.972096, 0},
    {cUM_MorgBadisch, cNU_area, 0x0860, "bad. Morgen (D)", "3600 m²", 3600, 0},
    {cUM_MorgPreuss, cNU_area, 0x0860, "preu. Morgen (D)", "2553 m²", 2553, 0},
    {cUM_MorgWuertb, cNU_area, 0x0860, "wrtb. Morgen (D)", "3152 m²", 3152, 0},
    {cUM_TagwerkBay, cNU_area, 0x0860, "bayr. Tagwerk (D)", "3407 m²", 3407, 0},
    {cUM_barn, cNU_area, 0x0860, "barn (D)", "1e-28 m²", 1e-28, 0},
    {cUM_BayRuten2, cNU_area, 0x0860, "bayr. Rute² (D)", "1/400 bayr.Tagwerk ", 8.5175, 0},
    {cUM_PreuRuten2, cNU_area, 0x0860, "preu. Rute² (D)", "14.1833 m²", 14.183333333333334, 0},
    {cUM_m3_s, cNU_VolumePerTime, 0x1C01, "m³ /s", "1 m³ /s", 1, 0},
    {cUM_m3_min, cNU_VolumePerTime, 0x1C01, "m³ /min", "0.0166667 m³ /s", 1.0/60, 0},
    {cUM_m3_h, cNU_VolumePerTime, 0x1C01, "m³ /h", "0.000277778 m³ /s", 1.0/3600, 0},
    {cUM_dm3_s, cNU_VolumePerTime, 0x1C01, "l/s", "0.001 m³ /s", 0.001, 0},
    {cUM_dm3_min, cNU_VolumePerTime, 0x1C01, "l/min", "1.66667e-05 m³ /s", 1.6666666666666667e-05, 0},
    {cUM_dm3_h, cNU_VolumePerTime, 0x1C01, "l/h", "2.77778e-07 m³ /s", 2.7777777777777776e-07, 0},
    {cUM_yd3_s, cNU_VolumePerTime, 0x0002, "yd³ /s", "0.764555 m³ /s", 0.764554857984, 0},
    {cUM_ft3_s, cNU_VolumePerTime, 0x0002, "ft³ /s", "0.0283168 m³ /s", 0.028316846592, 0},
    {cUM_yd3_min, cNU_VolumePerTime, 0x0002, "yd³ /min", "0.0127426 m³ /s", 0.0127425809664, 0},
    {cUM_ft3_min, cNU_VolumePerTime, 0x0002, "ft³ /min", "0.000471947 m³ /s", 0.0004719474432, 0},
    {cUM_CFM, cNU_VolumePerTime, 0x0002, "CFM", "0.000471947 m³ /s", 0.0004719474432, 0},
    {cUM_yd3_h, cNU_VolumePerTime, 0x0002, "yd³ /h", "0.000212376 m³ /s", 0.00021237634944, 0},
    {cUM_ft3_h, cNU_VolumePerTime, 0x0002, "ft³ /h", "7.86579e-06 m³ /s", 7.86579072e-06, 0},
    {cUM_m3, cNU_volume, 0x1C01, "m³ ", "1 m³", 1, 0},
    {cUM_dm3, cNU_volume, 0x1C01, "l", "0.001 m³", 0.001, 0},
    {cUM_cm3, cNU_volume, 0x1C01, "cm³ ", "1e-06 m³", 1e-06, 0},
    {cUM_mm3, cNU_volume, 0x1C01, "mm³ ", "1e-09 m³", 1e-09, 0},
    {cUM_in3, cNU_volume, 0x0002, "in³ ", "1.63871e-05 m³", 1.6387064e-05, 0},
    {cUM_ft3, cNU_volume, 0x0002, "ft³ ", "0.0283168 m³", 0.028316846592, 0},
    {cUM_yd3, cNU_volume, 0x0002, "yd³ ", "0.764555 m³", 0.764554857984, 0},
    {cUM_gillUK, cNU_volume, 0x0460, "gill (UK)", "0.000142066 m³", 0.0001420656, 0},
    {cUM_flOunzeUK, cNU_volume, 0x0460, "fl oz (UK)", "2.84131e-05 m³", 2.841312e-05, 0},
    {cUM_flDrachmUK, cNU_volume, 0x0460, "fl drachm (UK)", "3.55164e-06 m³", 3.55164e-06, 0},
    {cUM_minimUK, cNU_volume, 0x0460, "min (UK)", "5.9194e-08 m³", 5.9194e-08, 0},
    {cUM_barrelUK, cNU_volume, 0x0460, "barrel (UK)", "0.159124 m³", 0.159124, 0},
    {cUM_bushelUK, cNU_volume, 0x0460, "bushel (UK)", "0.0363712 m³", 0.0363712, 0},
    {cUM_peckUK, cNU_volume, 0x0460, "peck (UK)", "0.0090928 m³", 0.0090928, 0},
    {cUM_gallonUK, cNU_volume, 0x0460, "gal (UK)", "0.0045464 m³", 0.0045464, 0},
    {cUM_quartUK, cNU_volume, 0x0460, "quart (UK)", "0.0011366 m³", 0.0011366, 0},
    {cUM_pintUK, cNU_volume, 0x0460, "pt (UK)", "0.0005683 m³", 0.0005683, 0},
    {cUM_minimUS, cNU_volume, 0x0220, "min (US)", "6.1612e-08 m³", 6.1612e-08, 0},
    {cUM_flDram, cNU_volume, 0x0220, "fl dram (US)", "3.69672e-06 m³", 3.69672e-06, 0},
    {cUM_flOunze, cNU_volume, 0x0220, "fl oz (US)", "2.95738e-05 m³", 2.957376e-05, 0},
    {cUM_gillUS, cNU_volume, 0x0220, "gill (US)", "0.000118295 m³", 0.00011829504, 0},
    {cUM_barrelUS, cNU_volume, 0x0220, "barrel (US)", "0.158995 m³", 0.1589952, 0},
    {cUM_gallonUS, cNU_volume, 0x0220, "gal (US)", "0.0037856 m³", 0.0037856, 0},
    {cUM_liqQuartUS, cNU_volume, 0x0220, "liq quart (US)", "0.0009464 m³", 0.0009464, 0},
    {cUM_liqPintUS, cNU_volume, 0x0220, "liq pt (US)", "0.0004732 m³", 0.0004732, 0},
    {cUM_dryBarrelUS, cNU_volume, 0x0220, "dry barrel (US)", "0.115627 m³", 0.115627123584, 0},
    {cUM_bushelUS, cNU_volume, 0x0220, "bushel (US)", "0.035239 m³", 0.03523904, 0},
    {cUM_peckUS, cNU_volume, 0x0220, "peck (US)", "0.00880976 m³", 0.00880976, 0},
    {cUM_dryQuartUS, cNU_volume, 0x0220, "dry quart (US)", "0.00110122 m³", 0.00110122, 0},
    {cUM_dryPintUS, cNU_volume, 0x0220, "dry pt (US)", "0.00055061 m³", 0.00055061, 0},
    {cUM_SchoppenWrtb, cNU_volume, 0x0860, "wrtb. Schoppen (D)", "0.0005 m³", 0.0005, 0},
    {cUM_MassBayern, cNU_volume, 0x0860, "bayr. Mass (D)", "0.00107 m³", 0.00107, 0},
    {cUM_EimerBayern, cNU_volume, 0x0860, "bayr. Eimer (D)", "0.06842 m³", 0.06842, 0},
    {cUM_EimerPreuss, cNU_volume, 0x0860, "preu. Eimer (D)", "0.0687 m³", 0.0687, 0},
    {cUM_EimerWrtb, cNU_volume, 0x0860, "wrtb. Eimer (D)", "0.29393 m³", 0.29393, 0},
    {cUM_FuderPfalz, cNU_volume, 0x0860, "pfalz. Fuder (D)", "1 m³", 1, 0},
    {cUM_FuderBaden, cNU_volume, 0x0860, "bad. Fuder (D)", "1.5 m³", 1.5, 0},
    {cUM_FuderWrtb, cNU_volume, 0x0860, "wrtb. Fuder (D)", "1.76356 m³", 1.76356, 0},
    {cUM_m3_sPa, cNU_CWert, 0x1C01, "m³ /(s*Pa)", "1 m³ /(s*Pa)", 1, 0},
    {cUM_l_sbar, cNU_CWert, 0x1C01, "l/(s*bar)", "1e-08 m³ /(s*Pa)", 1e-08, 0},
    {cUM_ft3_spsf, cNU_CWert, 0x0002, "ft³ /(s*psf)", "0.000591415 m³ /(s*", 0.0005914152268138366, 0},
    {cUM_in3_spsi, cNU_CWert, 0x0002, "in³ /(s*psi)", "2.37677e-09 m³ /(s*", 2.3767651540550916e-09, 0},
    {cUM_kg_m3, cNU_density, 0x1C01, "kg/m³ ", "1 kg/m³", 1, 0},
    {cUM_kg_l, cNU_density, 0x1C01, "kg/l", "1000 kg/m³", 1000, 0},
    {cUM_g_l, cNU_density, 0x1C01, "g/l", "1 kg/m³", 1, 0},
    {cUM_g_cm3, cNU_density, 0x1C01, "g/cm³ ", "1000 kg/m³", 1000, 0},
    {cUM_lb_ft3, cNU_density, 0x0002, "lb/ft³ ", "16.0185 kg/m³", 16.018475322089046, 0},
    {cUM_lb_in3, cNU_density, 0x0002, "lb/in³ ", "27679.9 kg/m³", 27679.925356569875, 0},
    {cUM_oz_ft3, cNU_density, 0x0002, "oz/ft³ ", "1.00115 kg/m³", 1.0011547076305654, 0},
    {cUM_oz_in3, cNU_density, 0x0002, "oz/in³ ", "1730 kg/m³", 1729.9953347856172, 0},
    {cUM_Pa, cNU_pressure, 0x1C01, "Pa", "1 Pa", 1, 0},
    {cUM_mbar, cNU_pressure, 0x1C01, "mbar", "100 Pa", 100, 0},
    {cUM_bar, cNU_pressure, 0x1C01, "bar", "100000 Pa", 100000, 0},
    {cUM_psi, cNU_pressure, 0x0002, "psi", "lbf/in² ", 6894.692128938946, 0},
    {cUM_psf, cNU_pressure, 0x0002, "psf", "47.8798 Pa", 47.8798064509649, 0},
    {cUM_tonf_in2, cNU_pressure, 0x0022, "tonf/in² ", "1.54441e+07 Pa", 15444110.368823238, 0},
    {cUM_baryeF, cNU_pressure, 0x1060, "barye (F)", "0.1 Pa", 0.1, 0},
    {cUM_pieceF, cNU_pressure, 0x1060, "pièce (F)", "1000 Pa", 1000, 0},
    {cUM_Torr, cNU_pressure, 0x0860, "Torr (D)", "133.322 Pa", 133.32236842105263, 0},
    {cUM_mmHg, cNU_pressure, 0x0860, "mm Hg (D)", "133.322 Pa", 133.32236842105263, 0},
    {cUM_mmWS, cNU_pressure, 0x0860, "mm WS (D)", "9.80655 Pa", 9.80655, 0},
    {cUM_at, cNU_pressure, 0x0860, "at (D)", "gN kg/cm² ", 98065.5, 0},
    {cUM_atm, cNU_pressure, 0x0860, "atm (D)", "101325 Pa", 101325, 0},
    {cUM_mtex, cNU_MassPerLength, 0x1C01, "mtex", "1e-09", 1e-09, 0},
    {cUM_dtex, cNU_MassPerLength, 0x1C01, "dtex", "1e-07", 1e-07, 0},
    {cUM_tex, cNU_MassPerLength, 0x1C01, "tex", "1e-06", 1e-06, 0},
    {cUM_ktex, cNU_MassPerLength, 0x1C01, "ktex", "0.001", 0.001, 0},
    {cUM_Denier, cNU_MassPerLength, 0x0860, "den", "1.11111e-07", 1.1111111111111111e-07, 0},
    {cUM_tdw, cNU_mass, 0x00A0, "tdw", "1016 kg", 1016, 0},
    {cUM_kg, cNU_mass, 0x1C01, "kg", "1 kg", 1, 0},
    {cUM_KaratInt, cNU_mass, 0x0020, "Kt (intern.)", "0.0002051 kg", 0.0002051, 0},
    {cUM_KaratEdelst, cNU_mass, 0x0020, "Kt", "0.0002 kg", 0.0002, 0},
    {cUM_g, cNU_mass, 0x1C01, "g", "0.001 kg", 0.001, 0},
    {cUM_mg, cNU_mass, 0x1C01, "mg", "1e-06 kg", 1e-06, 0},
    {cUM_longTon, cNU_mass, 0x0022, "long tn", "1016.05 kg", 1016.0476666666667, 0},
    {cUM_shortTon, cNU_mass, 0x0022, "sh tn", "907.185 kg", 907.1854166666667, 0},
    {cUM_longCwt, cNU_mass, 0x0022, "long cwt", "50.8024 kg", 50.80238333333333, 0},
    {cUM_shortCwt, cNU_mass, 0x0022, "sh cwt", "45.3593 kg", 45.35927083333333, 0},
    {cUM_quintal, cNU_mass, 0x0022, "quintal", "45.3593 kg", 45.35927083333333, 0},
    {cUM_quarterUK, cNU_mass, 0x0460, "qr (UK)", "12.7006 kg", 12.700595833333333, 0},
    {cUM_stoneUK, cNU_mass, 0x0460, "st (UK)", "6.3503 kg", 6.350297916666666, 0},
    {cUM_lb, cNU_mass, 0x0002, "lb", "7000 gr", 0.4535927083333333, 0},
    {cUM_oz, cNU_mass, 0x0002, "oz", "0.0283495 kg", 0.028349544270833332, 0},
    {cUM_dram, cNU_mass, 0x0022, "dram", "0.00177185 kg", 0.0017718465169270833, 0},
    {cUM_slug, cNU_mass, 0x0022, "slug", "lbf s² /ft", 14.5937650062541, 0},
    {cUM_lbAp, cNU_mass, 0x0012, "lb ap", "0.373242 kg", 0.373242, 0},
    {cUM_OunzeAp, cNU_mass, 0x0012, "oz ap", "31.1035 g", 0.0311035, 0},
    {cUM_DrachmAp, cNU_mass, 0x0012, "dr ap", "0.00388794 kg", 0.0038879375, 0},
    {cUM_ScrupleAp, cNU_mass, 0x0012, "s ap", "0.00129598 kg", 0.0012959791666666666, 0},
    {cUM_grain, cNU_mass, 0x0002, "gr", "1/480 oz ap", 6.479895833333333e-05, 0},
    {cUM_OunzeT, cNU_mass, 0x000A, "oz t", "0.0311035 kg", 0.0311035, 0},
    {cUM_lbT, cNU_mass, 0x000A, "lb t", "0.373242 kg", 0.373242, 0},
    {cUM_N, CNU_force, 0x1C01, "N", "1 N", 1, 0},
    {cUM_tonf, CNU_force, 0x0022, "tonf", "2000 lbf", 9963.92224555, 0},
    {cUM_lbf, CNU_force, 0x0002, "lbf", "gN lb", 4.44817957390625, 0},
    {cUM_ozf, CNU_force, 0x0002, "ozf", "0.278011 N", 0.27801122336914064, 0},
    {cUM_pdl, CNU_force, 0x0002, "pdl", "0.138255 N", 0.1382550575, 0},
    {cUM_dyn, CNU_force, 0x0860, "dyn", "1e-05 N", 1e-05, 0},
    {cUM_stheneF, CNU_force, 0x1060, "sn (F)", "1000 N", 1000, 0},
    {cUM_kgm_s, cNU_impulse, 0x1C01, "kg m/s", "1 kg m/s", 1, 0},
    {cUM_lbft_s, cNU_impulse, 0x0002, "lb ft/s", "0.138255 kg m/s", 0.1382550575, 0},
    {cUM_mW, cNU_power, 0x1C01, "mW", "0.001 W", 0.001, 0},
    {cUM_W, cNU_power, 0x1C01, "W", "1 W", 1, 0},
    {cUM_kW, cNU_power, 0x1C01, "kW", "1000 W", 1000, 0},
    {cUM_ft_lbf, cNU_power, 0x0002, "ft lbf", "1.35581 W", 1.355805134126625, 0},
    {cUM_Btu, cNU_power, 0x0002, "Btu", "1055.06 W", 1055.06, 0},
    {cUM_PS, cNU_power, 0x0860, "PS (D)", "75 kp m/s", 735.49125, 0},
    {cUM_ch, cNU_power, 0x1060, "ch (F)", "735.491 W", 735.49125, 0},
    {cUM_poncelet, cNU_power, 0x1060, "poncelet (F)", "980.655 W", 980.655, 0},
    {cUM_kJ, cNU_energy, 0x0003, "kJ", "1000 J", 1000, 0},
    {cUM_J, cNU_energy, 0x0003, "J", "1 J", 1, 0},
    {cUM_kWh, cNU_energy, 0x0003, "kWh", "3.6e+06 J", 3600000, 0},
    {cUM_cal, cNU_energy, 0x0860, "cal", "4.1868 J", 4.1868, 0},
    {cUM_kcal, cNU_energy, 0x0860, "kcal", "4186.8 J", 4186.8, 0},
    {cUM_Nm, cNU_torque, 0x1C01, "Nm", "1 Nm", 1, 0},
    {cUM_Ncm, cNU_torque, 0x1C01, "Ncm", "0.01 Nm", 0.01, 0},
    {cUM_inlbf, cNU_torque, 0x0002, "in.lbf", "0.112984 Nm", 0.11298376117721876, 0},
    {cUM_ftlbf, cNU_torque, 0x0002, "ft.lbf", "1.35581 Nm", 1.355805134126625, 0},
    {cUM_ydlbf, cNU_torque, 0x0002, "yd.lbf", "4.06742 Nm", 4.067415402379875, 0},
    {cUM_kgm2, cNU_moment_of_inertia, 0x1C01, "kg m² ", "1 kg m²", 1, 0},
    {cUM_kgcm2, cNU_moment_of_inertia, 0x1C01, "kg cm² ", "0.0001 kg m²", 0.0001, 0},
    {cUM_lbin2, cNU_moment_of_inertia, 0x0002, "lb in² ", "0.00029264 kg m²", 0.0002926398717083333, 0},
    {cUM_lbft2, cNU_moment_of_inertia, 0x0002, "lb ft² ", "0.0421401 kg m²", 0.042140141526, 0},
    {cUM_N_m, cNU_rigidity, 0x1C01, "N/m", "1 N/m", 1, 0},
    {cUM_N_mm, cNU_rigidity, 0x1C01, "N/mm", "1000 N/m", 1000, 0},
    {cUM_lbf_in, cNU_rigidity, 0x0002, "lbf/in", "175.125 N/m", 175.1251800750492, 0},
    {cUM_NoUnit, cNU_NoUnit, 0x1C01, "", "1", 1, 0},};
// This compares only the number of rows. Each unit must also stand in kUnits exactly once: if one
// were listed twice in place of another, the count would still fit, but slotOf of the left-out
// unit would stay 0 and lead to the first record.
static_assert(sizeof(kUnits) / sizeof(kUnits[0]) == kMeasurementCount);

// Cuts a UTF-8 text to its first 19 characters, as the record's text fields hold.
std::string Cut19(std::string_view s) {
  // chars counts characters while i counts bytes; the two part as soon as a text holds a sign such
  // as the superscript three, which takes two bytes.
  std::size_t chars = 0, i = 0;
  while (i < s.size()) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so only the other bytes start a
    // new one and are counted.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The stop comes at the first byte of a twentieth character, not after the nineteenth start,
      // so the continuation bytes of the nineteenth character are still taken along and no
      // character is split.
      if (chars == 19) break;
      ++chars;
    }
    ++i;
  }
  // The definition of cUM_ft3_spsf has exactly 19 characters in 20 bytes, so the loop runs to the
  // end and the text is kept whole; a cut after 19 bytes would lose its last sign.
  return std::string(s.substr(0, i));
}

// The records together with the indexes that find them. UnitCount is a parameter because the
// shared and the narrow table differ in size, and it must exceed the highest ordinal added, since
// slotOf is indexed by ordinal.
template <int UnitCount>
struct TTable {
  // The slot where each dimension begins, by dimension index. The additional last element holds
  // the total, so the end of a dimension can be read as the start of the next one, for the last
  // dimension too.
  std::array<std::int32_t, kNormUnitCount + 1> firstSlot{};
  // Units per dimension index. It grows during Add, where it also supplies the next Position. The
  // element past the last dimension stays 0.
  std::array<std::int32_t, kNormUnitCount + 1> count{};
  // From the TNormUnit value to the dimension's place in build order. Both firstSlot and count are
  // indexed by that place, not by the enum value.
  std::array<int, kNormUnitCount> dimensionIndex{};
  // From the unit's ordinal to its slot in records. The two differ at least in the narrow table,
  // where ordinals 252 to 255 stand in the middle among the other mass-per-length units.
  std::array<int, UnitCount> slotOf{};
  // In build order, which other parts rely on: the search by name takes the first match, and
  // firstSlot is right only while the units of a dimension are neighbours.
  std::vector<TUnitRecord> records;

  // Appends one unit and updates the indexes for it, except firstSlot, which needs the final
  // counts. The caller must add the units of a dimension without others in between; a later
  // straggler would be counted in the block but lie outside it. The seen array belongs to the
  // caller and is needed only during the build.
  void Add(const TUnitDef& d, bool seen[]) {
    // The flag is needed because dimensionIndex starts as all zeros, and 0 is also the proper
    // index of the first dimension, so the index alone can't tell a new dimension from a known
    // one.
    if (!seen[d.dimension]) {
      dimensionIndex[d.dimension] = nextDimension++;
      seen[d.dimension] = true;
    }
    int di = dimensionIndex[d.dimension];
    TUnitRecord r;
    r.Flags = d.flags;
    r.Dimension = d.dimension;
    r.Unit = static_cast<TNUMessurement>(d.unit);
    // Takes the count before raising it, so positions start at 0: in temperature, Kelvin gets 0,
    // Celsius 1 and Fahrenheit 2.
    r.Position = count[di]++;
    r.Factor = d.factor;
    r.Offset = d.offset;
    // The cut is made here once, so the search by name compares with the shortened text.
    r.ShortName = Cut19(d.shortName);
    r.Definition = Cut19(d.definition);
    r.Mark = d.unit == cUM_in ? 1 : 0;
    // Must come before the push_back: the size at this point is the slot the record is about to
    // take. After it, every entry would point one slot too far.
    slotOf[static_cast<int>(d.unit)] = static_cast<int>(records.size());
    records.push_back(std::move(r));
  }
  // Turns the counts into starting slots by a running sum. It may run only after the last Add, as
  // later units would not be included. The first counts 1, 2, 1 and 3 give the starts 0, 1, 3 and
  // 4, and the fifth dimension begins at 7.
  void Finish() {
    std::int32_t sum = 0;
    // The loop goes one step past the last dimension to store the total in the additional element.
    for (int i = 0; i <= kNormUnitCount; ++i) {
      firstSlot[i] = sum;
      if (i < kNormUnitCount) sum += count[i];
    }
  }
  // The index the next new dimension will get. It is part of the table, so each table numbers its
  // dimensions from 0 on its own.
  int nextDimension = 0;
};

// Builds the shared table from kUnits alone, in the order of its rows.
TTable<kMeasurementCount> BuildTable() {
  TTable<kMeasurementCount> t;
  t.records.reserve(kMeasurementCount);
  // Starts all false and is local to the build, so the numbering of one table does not affect that
  // of the other.
  bool seen[kNormUnitCount] = {};
  for (const auto& d : kUnits) t.Add(d, seen);
  t.Finish();
  return t;
}

// The table is made on the first call and not as a plain global, so code that asks for a unit
// while other globals are still being set up gets a finished table. The language lets only one
// thread do the building. As the table is constant afterwards, references to its records stay
// valid while the program runs.
const TTable<kMeasurementCount>& Table() {
  static const TTable<kMeasurementCount> table = BuildTable();
  return table;
}

// The extra units of the narrow copy: two before cUM_mtex, two after cUM_Denier.
const TUnitDef kNarrowBefore[] = {
    {static_cast<TNUMessurement>(xPhysicsNarrow::cUM_kg_m), cNU_MassPerLength, 0x1C01, "kg/m", "kg/m", 1, 0},
    {static_cast<TNUMessurement>(xPhysicsNarrow::cUM_g_m), cNU_MassPerLength, 0x1C01, "g/m", "1/1000 kg/m", 0.001, 0},
};
// Both factors follow from the table's own pound and foot: 0.4535927083 kg / 0.3048 m is
// 1.4881650536 kg/m, and twelve times that is 17.857980643 kg/m for the inch. A change of the
// pound in kUnits has to be repeated here, or the two would disagree.
const TUnitDef kNarrowAfter[] = {
    {static_cast<TNUMessurement>(xPhysicsNarrow::cUM_lb_ft), cNU_MassPerLength, 0x0002, "lb/ft", "1.488 kg/m",
     1.4881650535870516, 0},
    {static_cast<TNUMessurement>(xPhysicsNarrow::cUM_lb_in), cNU_MassPerLength, 0x0002, "lb/in", "17.858 kg/m",
     17.85798064304462, 0},
};

// Goes through the same kUnits rows and slips the four additional units in on the way, so a change
// in kUnits reaches both tables. The mass-per-length units then take positions 0 to 8: two new
// ones, the five from kUnits, and two new ones. Later units keep their dimension index but lie
// four slots further on than in the shared table.
TTable<xPhysicsNarrow::kMeasurementCount> BuildNarrowTable() {
  TTable<xPhysicsNarrow::kMeasurementCount> t;
  t.records.reserve(xPhysicsNarrow::kMeasurementCount);
  bool seen[kNormUnitCount] = {};
  for (const auto& d : kUnits) {
    // Tested before the row itself is added, so that kg/m and g/m come first in their dimension.
    // Both marker units, this one and cUM_Denier, must stay in kUnits; without them the additional
    // units would not be added and their ordinals would lead to slot 0.
    if (d.unit == cUM_mtex)
      for (const auto& e : kNarrowBefore) t.Add(e, seen);
    t.Add(d, seen);
    // Tested after the row is added. cUM_Denier is the last mass-per-length row of kUnits, so the
    // new units still join that dimension's block before the mass units begin.
    if (d.unit == cUM_Denier)
      for (const auto& e : kNarrowAfter) t.Add(e, seen);
  }
  t.Finish();
  return t;
}

// Made on first use in the same way as Table(), with the same lifetime for its records.
const TTable<xPhysicsNarrow::kMeasurementCount>& NarrowTable() {
  static const TTable<xPhysicsNarrow::kMeasurementCount> table = BuildNarrowTable();
  return table;
}

// Both tables are built while the program loads, before any request is served.
[[maybe_unused]] const bool g_built = (Table(), NarrowTable(), true);

// The one place where a value is converted, shared by both tables. It goes only towards SI; the
// way back would have to subtract the offset first and then divide by the factor.
double Apply(const TUnitRecord& r, double value) {
  // The cast makes the product and the sum run in long double, so the result is rounded to double
  // only once, at the end, where that type is wider. 68 degrees Fahrenheit become 37.7778 +
  // 255.3722 = 293.15 K.
  long double v = static_cast<long double>(value) * r.Factor + r.Offset;
  return static_cast<double>(v);
}

}  // namespace

// A unit beyond the table is looked up as cUM_NoUnit, whose factor is 1 and offset 0, so its value
// comes back unchanged and without an error.
double ConvertToSI(TNUMessurement unit, double value) { return Apply(GetUnitRecord(unit), value); }

// Walks the shared table from the front, so the cost grows with the slot. The names of the four
// narrow units, such as lb/ft, are not found here.
TNUMessurement UnitFromName(std::string_view name) {
  for (const auto& r : Table().records) {
    // An empty name matches too: cUM_Stk in slot 0 has an empty short name, so the result is
    // cUM_Stk and not cUM_NoUnit.
    if (r.ShortName == name) return r.Unit;
  }
  // This value means that no name matched. The record of cUM_NoUnit itself can't be the match,
  // because its short name is empty and cUM_Stk comes first.
  return cUM_NoUnit;
}

// Gives a reference into the shared table, not a copy; it stays valid while the program runs.
const TUnitRecord& GetUnitRecord(TNUMessurement unit) {
  // An ordinal from kMeasurementCount upwards is replaced before it indexes slotOf. The narrow
  // unit 252 passed here is therefore treated as having no unit, not as kg/m.
  int u = static_cast<int>(unit) < kMeasurementCount ? static_cast<int>(unit) : static_cast<int>(cUM_NoUnit);
  return Table().records[Table().slotOf[u]];
}

namespace xPhysics {
// Counts the shared table only; slots of the narrow table don't correspond to these after the
// first mass-per-length unit.
int SlotCount() { return static_cast<int>(Table().records.size()); }
// Unlike a lookup by unit, a slot outside the table is not replaced but makes at() throw
// std::out_of_range.
const TUnitRecord& RecordAt(int slot) { return Table().records.at(slot); }
// Its result is what FirstSlot and UnitCount below expect. For temperature it is 3; FirstSlot(3)
// is 4 and UnitCount(3) is 3, so the temperature units lie in slots 4 to 6.
int DimensionIndex(TNormUnit dimension) { return Table().dimensionIndex.at(dimension); }
// Accepts one index more than there are dimensions, so FirstSlot(i + 1) can serve as the end of
// dimension i for the last one as well.
int FirstSlot(int dimensionIndex) { return Table().firstSlot.at(dimensionIndex); }
// For the index just past the last dimension this gives 0 and does not throw, so a walk that goes
// one too far finds an empty dimension.
int UnitCount(int dimensionIndex) { return Table().count.at(dimensionIndex); }
}  // namespace xPhysics

namespace xPhysicsNarrow {
// Takes a plain int because the four additional ordinals have no names in the enum. Units that
// both tables share have the same factors here, but possibly another slot.
const TUnitRecord& GetUnitRecord(int unit) {
  // Inside this namespace kMeasurementCount means 256 and not the shared table's 252, so ordinals
  // 252 to 255 pass. A negative number is also treated as having no unit.
  if (unit < 0 || unit >= kMeasurementCount) unit = cUM_NoUnit;
  return NarrowTable().records[NarrowTable().slotOf[unit]];
}
// Calls this namespace's own GetUnitRecord, which hides the global one, so 10 lb/in convert to
// about 178.58 kg/m where the shared table would leave 10 unchanged.
double ConvertToSI(int unit, double value) { return Apply(GetUnitRecord(unit), value); }
// Takes the dimension itself, while xPhysics::UnitCount takes a dimension index. For mass per
// length it gives 9, against 5 in the shared table.
int UnitCount(TNormUnit dimension) { return NarrowTable().count.at(NarrowTable().dimensionIndex.at(dimension)); }
}  // namespace xPhysicsNarrow
