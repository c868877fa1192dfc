#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The figures of one run as a table: each with its value, its goal and
// whether the goal was met, grouped in sections.
class ResultTable {
 public:
  enum class Verdict { Info, Pass, Fail, NotMeasured };

  void Section(const std::string& title);
  void Row(const std::string& figure, const std::string& value, const std::string& goal,
           Verdict verdict);
  // A line of explanation under the last row.
  void Note(const std::string& text);

  void Print(std::FILE* out) const;
  int Count(Verdict verdict) const;

  // Pass when `met`, else Fail.
  static Verdict Judge(bool met) { return met ? Verdict::Pass : Verdict::Fail; }

 private:
  struct Line {
    enum class Kind { Section, Row, Note } kind;
    std::string figure;  // the section title or the note for the other kinds
    std::string value;
    std::string goal;
    Verdict verdict = Verdict::Info;
  };
  std::vector<Line> lines_;
};

// `value` with `decimals` digits after the point.
std::string Fixed(double value, int decimals);

}  // namespace bench
