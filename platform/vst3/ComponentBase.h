#pragma once

// What the processor (AudioEffect) and the edit controller (EditController)
// share: the host context, the connection to the peer, and text messages.

#include <exception>
#include <new>
#include <string>

#include "platform/vst3/IConnectionPoint.h"
#include "platform/vst3/IHostApplication.h"
#include "platform/vst3/ImplementsInterfaces.h"
#include "platform/vst3/StringConvert.h"

namespace Steinberg {
namespace Vst {

// Message id and attribute of the plain text messages exchanged by processor
// and controller (sendTextMessage / receiveText).
inline constexpr FIDString kTextMessageId = "TextMessage";
inline constexpr IAttributeList::AttrID kTextMessageAttribute = "Text";

// Implements IPluginBase (initialize/terminate) and IConnectionPoint over the
// listed interfaces; the first listed interface must derive from IPluginBase.
//
// - initialize(context) keeps the host context with a reference; a second
//   initialize while a context is kept returns kResultFalse and changes nothing.
// - terminate() releases the host context and, when connected, disconnects
//   from the peer (peer->disconnect(this)) and releases it. kResultOk.
// - connect(other) keeps `other` (the peer or a host proxy) with a reference:
//   kInvalidArgument for null, kResultFalse when already connected.
//   disconnect(other) drops it when `other` is the kept peer (kResultOk),
//   otherwise kResultFalse.
// - notify(message): kInvalidArgument for null; a message with id
//   "TextMessage" and a string attribute "Text" is handed to receiveText as
//   UTF-8 (its result is returned); any other message gives kResultFalse.
//   Subclasses overriding notify call this version for messages they do not
//   handle themselves.
//
// Threading: everything here runs on the host's main thread.
template <class... Interfaces>
class ComponentBase : public ImplementsInterfaces<Interfaces..., IConnectionPoint> {
public:
    tresult initialize(FUnknown* context) override {
        if (hostContext != nullptr)
            return kResultFalse;
        hostContext = context;
        if (hostContext != nullptr)
            hostContext->addRef();
        return kResultOk;
    }

    tresult terminate() override {
        if (hostContext != nullptr) {
            hostContext->release();
            hostContext = nullptr;
        }
        if (peerConnection != nullptr) {
            IConnectionPoint* peer = peerConnection;
            peerConnection = nullptr;
            peer->disconnect(this);
            peer->release();
        }
        return kResultOk;
    }

    tresult connect(IConnectionPoint* other) override {
        if (other == nullptr)
            return kInvalidArgument;
        if (peerConnection != nullptr)
            return kResultFalse;
        peerConnection = other;
        peerConnection->addRef();
        return kResultOk;
    }

    tresult disconnect(IConnectionPoint* other) override {
        if (peerConnection == nullptr || other != peerConnection)
            return kResultFalse;
        peerConnection->release();
        peerConnection = nullptr;
        return kResultOk;
    }

    tresult notify(IMessage* message) override {
        if (message == nullptr)
            return kInvalidArgument;
        try {
            const FIDString id = message->getMessageID();
            if (id == nullptr || std::string(id) != kTextMessageId)
                return kResultFalse;
            IAttributeList* attributes = message->getAttributes();
            if (attributes == nullptr)
                return kResultFalse;
            char16 text[kMaxTextUnits] = {};
            if (attributes->getString(kTextMessageAttribute, text, sizeof(text)) != kResultOk)
                return kResultFalse;
            text[kMaxTextUnits - 1] = 0;
            const std::string utf8 = StringConvert::toUtf8(StringConvert::view(text, kMaxTextUnits));
            return receiveText(utf8.c_str());
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;
        }
    }

    // A "TextMessage" from the peer (UTF-8, never null). Default: kResultOk.
    virtual tresult receiveText(const char8* text) {
        (void)text;
        return kResultOk;
    }

    // The host context kept by initialize (no reference added), or null.
    FUnknown* getHostContext() const { return hostContext; }
    // The connected peer or host proxy (no reference added), or null.
    IConnectionPoint* getPeer() const { return peerConnection; }

    // A new message from the host context's IHostApplication (one reference
    // for the caller), or null when the host cannot make one.
    IMessage* allocateMessage() const {
        if (hostContext == nullptr)
            return nullptr;
        IHostApplication* application = nullptr;
        if (hostContext->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&application)) !=
                kResultOk ||
            application == nullptr)
            return nullptr;
        IMessage* message = nullptr;
        if (application->createInstance(IMessage::iid, IMessage::iid, reinterpret_cast<void**>(&message)) !=
            kResultOk)
            message = nullptr;
        application->release();
        return message;
    }

    // Hands the message to the peer: its notify result, or kResultFalse when
    // not connected, kInvalidArgument for null.
    tresult sendMessage(IMessage* message) const {
        if (message == nullptr)
            return kInvalidArgument;
        if (peerConnection == nullptr)
            return kResultFalse;
        return peerConnection->notify(message);
    }

    // Sends `text` (UTF-8) as a "TextMessage" to the peer; kResultFalse when
    // there is no peer or the host makes no message.
    tresult sendTextMessage(const char8* text) const {
        if (text == nullptr)
            return kInvalidArgument;
        if (peerConnection == nullptr)
            return kResultFalse;
        IMessage* message = allocateMessage();
        if (message == nullptr)
            return kResultFalse;
        tresult result = kResultFalse;
        try {
            message->setMessageID(kTextMessageId);
            IAttributeList* attributes = message->getAttributes();
            if (attributes != nullptr) {
                const std::u16string utf16 = StringConvert::toUtf16(text);
                if (attributes->setString(kTextMessageAttribute, utf16.c_str()) == kResultOk)
                    result = sendMessage(message);
            }
        } catch (...) {
            result = kInternalError;
        }
        message->release();
        return result;
    }

protected:
    // Longest text notify passes on (UTF-16 units, terminator included).
    static constexpr int32 kMaxTextUnits = 1024;

    ~ComponentBase() override {
        if (peerConnection != nullptr)
            peerConnection->release();
        if (hostContext != nullptr)
            hostContext->release();
    }

private:
    FUnknown* hostContext = nullptr;
    IConnectionPoint* peerConnection = nullptr;
};

} // namespace Vst
} // namespace Steinberg
