#include <cstddef>
#include <cstring>

#include "../host/HostAbi.h"
#include "CommandHandlers.h"
#include "SliderTable.h"
#include "Texts.h"

namespace {

// Lets the host place each slider after the ones before it.
constexpr int32_t kAppendParam = QVX_PARAM_INDEX_NEXT;

// A localised name may be longer than the field: it is cut to what fits with its NUL, at the
// start of a UTF-8 character so no half character is left at the end.
void CopyName(const QvxHostInRecord* in, const char* text,
              char (&name)[sizeof(QvxParamDef::name)]) {
    size_t length = 0;
    while (length < sizeof(name) && text[length] != '\0') ++length;
    if (length < sizeof(name)) {
        in->utilities->CopyString(name, text);
        return;
    }
    size_t cut = sizeof(name) - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::memcpy(name, text, cut);
    name[cut] = '\0';
}

void FillParamDef(const QvxHostInRecord* in, const SliderDefinition& slider, QvxParamDef* def) {
    std::memset(def, 0, sizeof(*def));
    def->kind = QVX_PARAM_KIND_FLOAT_SLIDER;
    CopyName(in, GetText(in, slider.textIndex), def->name);
    def->flags = slider.flags;
    def->value = slider.defaultValue;
    def->hostText[0] = '\0';
    def->validMin = slider.validMin;
    def->validMax = slider.validMax;
    def->sliderMin = slider.sliderMin;
    def->sliderMax = slider.sliderMax;
    def->defaultValue = slider.defaultValue;
    def->precision = slider.precision;
    def->displayFlags = slider.displayFlags;
    def->sliderTuning = slider.sliderTuning;
}

}  // namespace

// Defines the six sliders in table order; the first code AddParam refuses with is returned at
// once and leaves numParams as the host had it.
QvxErrorCode ParamsSetup(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList, void*) {
    QvxParamDef def;
    for (const SliderDefinition& slider : kSliderDefinitions) {
        FillParamDef(in, slider, &def);
        const QvxErrorCode code = in->AddParam(in->effectRef, kAppendParam, &def);
        if (code != QVX_ERR_NONE) return code;
    }
    out->numParams = kParamCount;
    return QVX_ERR_NONE;
}
