// The parameter holders of the system-parameter page: one per drive shape,
// each reading the SysPar element of the routing service's answer into a
// parameter record and writing the page's SysPar element back.
#pragma once

#include <cstdint>

#include "sizing/engines/SystemParameters.h"

class TxQELApplicationConnection;

namespace xqel::sizing {

class TRootSysPara {
 public:
  virtual ~TRootSysPara() = default;
  // Page parameters (the numeric ones, Direction and for single-acting
  // drives Drueckend) and the numeric ones.
  std::int32_t ParameterCount = 0;
  std::int32_t NumericCount = 0;
  TSysParData SysPar;
};

// Double-acting and guided drives.
class TDSysPara : public TRootSysPara {
 public:
  TDSysPara() {
    ParameterCount = 10;
    NumericCount = 9;
  }
  // True when the stroke is at least 1 mm.
  bool ReadDouble(const TxQELApplicationConnection& c);
  bool ReadGuided(const TxQELApplicationConnection& c);
  bool WriteDouble(TxQELApplicationConnection& c) const;
  bool WriteGuided(TxQELApplicationConnection& c) const;

 private:
  bool Read(const TxQELApplicationConnection& c, bool guided);
};

// Single-acting (spring-return) cylinders.
class TSSysPara : public TRootSysPara {
 public:
  TSSysPara() {
    ParameterCount = 11;
    NumericCount = 9;
  }
  bool ReadSingle(const TxQELApplicationConnection& c);
  bool WriteSingle(TxQELApplicationConnection& c) const;
};

// Rotary drives.
class TRSysPara : public TRootSysPara {
 public:
  TRSysPara() {
    ParameterCount = 17;
    NumericCount = 16;
  }
  bool ReadRotary(const TxQELApplicationConnection& c);
  bool WriteRotary(TxQELApplicationConnection& c) const;
};

}  // namespace xqel::sizing
