/*
 * Makes the xxencode attachment encoder, which writes blocks like the uuencode one but with
 * xxencode lines, and registers its factory under "XXE".
 */
#include "IdMessageCoderXXE.h"

#include "IdCoderXXE.h"

TIdMessageEncoderXXE::TIdMessageEncoderXXE(TComponent* owner) : TIdMessageEncoderUUEBase(owner)
{
    FLineEncoderClass = [] { return std::unique_ptr<TIdEncoder3to4>(std::make_unique<TIdEncoderXXE>()); };
}

TIdMessageEncoderInfoXXE::TIdMessageEncoderInfoXXE()
{
    FEncoderClass = CreateMessageEncoder<TIdMessageEncoderXXE>;
}

void RegisterMessageEncoderXXE()
{
    TIdMessageEncoderList::AddEncoderInfo("XXE", std::make_unique<TIdMessageEncoderInfoXXE>());
}
