// The C function tables every host hands out. Context-free callbacks reach the current host
// (Host::Scope); the ones with an EffectRef reach that instance.
#pragma once

#include "HostAbi.h"

namespace qvhost {

const HostUtilities* UtilitiesTable();
const SuiteBroker* BrokerTable();
const ParamUtilsSuite3* ParamUtilsTable();
// AddParam, ReportProgress, LoadStrings, GetString, ReleaseStrings of `in`.
void FillCallbacks(HostInRecord& in);

}  // namespace qvhost
