// The C function tables every host hands out. Context-free callbacks reach the current host
// (Host::Scope); the ones with a QvxEffectRef reach that instance.
#pragma once

#include <quorvane/qvx.h>

namespace qvhost {

const QvxHostUtilities* UtilitiesTable();
const QvxSuiteBroker* BrokerTable();
const QvxParamUtilsSuite3* ParamUtilsTable();
// AddParam, ReportProgress, LoadStrings, GetString, ReleaseStrings of `in`.
void FillCallbacks(QvxHostInRecord& in);

}  // namespace qvhost
