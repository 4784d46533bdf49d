// The stroke (or length) of a part of variable stroke, as every road into the
// basket reads it: typed with the user's own marks, or in the plain point form
// of number fields and of files ("50.0", "1e2"), and judged against the part's
// limits, step and list of valid strokes. The order code carries the number
// read, in its shortest form, never the text as typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TXItemInfo;
class TxQELService;

namespace xqel {

struct TStrokeLimits {
  bool Ranged = false;  // a minimum below a maximum: the stroke keeps to them
  double Min = 0, Max = 0, Step = 0;
  std::vector<double> Valid;  // a list of the only strokes there are
  std::string Unit;           // the part's unit id (the limits' and the stroke's)
};
// The limits as the part's x-item data answers them (numbers with a point).
TStrokeLimits StrokeLimitsOf(const TXItemInfo& info);

enum class TStrokeFit { Fits, Missing, Unreadable, Outside, OffStep, NotListed };

struct TStrokeReading {
  TStrokeFit Fit = TStrokeFit::Missing;
  double Value = 0;
  std::string Text;  // the number read in its shortest form ("100", "12.5"); empty when unreadable
};

// A number typed with the user's marks (grouping in threes, one decimal mark)
// or in the point form ("-"? digits ("." digits)? (e (+|-)? digits)?); the
// whole text, blanks around it aside.
bool ReadStrokeNumber(std::string_view text, std::string_view thousandSeparator, std::string_view decimalSeparator,
                      double& value);
// The shortest text of a stroke: no exponent, no trailing zeros ("100", "12.5").
std::string ShortestStrokeText(double value);
// Reads the stroke and judges it: within a list of valid strokes when the part
// has one, else within the limits and on the step from the minimum when the
// part has limits, else any stroke of 0 or more.
TStrokeReading ReadStroke(std::string_view text, const TStrokeLimits& limits, std::string_view thousandSeparator,
                          std::string_view decimalSeparator);
// The judgement alone, of a stroke already read.
TStrokeReading JudgeStroke(double value, const TStrokeLimits& limits);

// The stroke a code names when it is the part's own type code with that
// stroke put in (blanks and letter case aside: "KZ-25-60-A" of the type
// "KZ-25-20-A" names 60); empty for any other code ("FOO-1-50-B").
std::string StrokeNamedBy(const std::string& code, const std::string& type);

// The stroke in the point form ("," never a mark) as a reader with the user's
// marks takes it for the same number: the shortest form, or, where those
// marks would read its point as a thousands mark ("1.125" with a thousands
// point is 1125), with one zero more after the point ("1.1250").
std::string PointStrokeTextFor(double value, std::string_view thousandSeparator, std::string_view decimalSeparator);

// A number written for the user to read and send again: its shortest text
// with the user's decimal mark (no grouping, no exponent), where those marks
// read that text as the very number; empty where they would not (a value
// finer than a millionth).
std::string NumberInUserMarks(double value, std::string_view thousandSeparator, std::string_view decimalSeparator);
// The text a page gives back in the field a number was typed into (one it
// refused above all): the number read, written as NumberInUserMarks does,
// else the text as typed, blanks around it aside. Never a text the user's
// marks read as another number: a German "100.000" (a hundred thousand) is
// given back as "100000", never as "100,000".
std::string TypedNumberEcho(std::string_view typed, std::string_view thousandSeparator,
                            std::string_view decimalSeparator);

// The marks of the caller's profile a typed number is read with (their first
// whole characters; "." and "," where the profile has none; the language's
// pair for a pair no door stores, as every reader of the marks takes it).
void UserNumberMarks(TxQELService& service, std::string& thousandSeparator, std::string& decimalSeparator);

}  // namespace xqel
