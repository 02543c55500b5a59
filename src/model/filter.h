#pragma once
// The filter stage after the chamber: a share of the SO2 that leaves the chamber is bound by the
// unreacted lime on the filter, at most as much as the calcium fed can still take up.

namespace kalvo {

/// The removal of the chamber and the filter together.
struct FilterStage {
  float XFILT = 0;     ///< share of the SO2 leaving the chamber that the filter removes, as used [-]
  float XSYS = 0;      ///< system removal, SO2 removed by chamber and filter / inlet SO2 [-]
  bool capped = false; ///< the share given would bind more SO2 than the calcium fed can take up
};

/// System removal XSYS = 1 - (1 - XTOT)(1 - FILT) for the chamber's removal XTOT [-] and the
/// filter's share FILT [-] (0 to below 1), at most SR, the calcium fed per inlet sulphur [mol/mol]:
/// one Ca(OH)2 binds one SO2, and what the chamber left unreacted is all the filter can use. Where
/// the cap binds, XFILT is the share that reaches it, (SR - XTOT) / (1 - XTOT), and capped is set;
/// a chamber that already removes SR or more leaves the filter nothing (XFILT = 0).
void filterStage(float XTOT, float FILT, float SR, FilterStage &F);

} // namespace kalvo
