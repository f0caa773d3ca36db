// Xxencoded attachments: the xxencode attachment encoder and its factory
// (xxencoded blocks are read by the uuencode decoder).
#pragma once

#include "IdMessageCoderUUE.h"

class TIdMessageEncoderXXE : public TIdMessageEncoderUUEBase {
public:
    explicit TIdMessageEncoderXXE(TComponent* owner = nullptr);
};

class TIdMessageEncoderInfoXXE : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoXXE();
};

// Registers the factory as "XXE"; the framework calls it once, last.
void RegisterMessageEncoderXXE();
