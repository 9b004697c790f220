// The site a host may attach to an object: the container's side of the object, asked for
// services. The only service the library asks about is the web-browser application service; a
// host that runs the objects inside a browser answers it, every other host attaches no site or
// one that answers nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/Guid.h"

namespace quidlex {

// Identifiers of the service query.
inline constexpr Guid iidServiceProvider = {
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
inline constexpr Guid sidWebBrowserApp = {
    0x0002DF05, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid iidWebBrowser2 = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

// A reference-counted interface handed out by a site's services.
class HostInterface {
public:
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    virtual ~HostInterface() = default;
};

class HostServiceProvider : public HostInterface {
public:
    // The service's interface with one reference for the caller, or null.
    virtual HostInterface* queryService(const Guid& service, const Guid& iid) = 0;
};

class HostSite : public HostInterface {
public:
    // The site's interface of the given identifier with one reference for the caller, or null.
    // The library asks only for iidServiceProvider and expects a HostServiceProvider back.
    virtual HostInterface* queryInterface(const Guid& iid) = 0;
};

// The object side: holds one reference of the attached site. Objects that consult their host
// derive from it; the class layer attaches and detaches the site.
class SiteHolder {
public:
    SiteHolder() = default;
    SiteHolder(const SiteHolder&) = delete;
    SiteHolder& operator=(const SiteHolder&) = delete;
    ~SiteHolder() { setSite(nullptr); }

    // Attaches a site (adds a reference) or detaches with null (releases the old one).
    void setSite(HostSite* site) {
        if (site) site->addRef();
        HostSite* old = m_site;
        m_site = site;
        if (old) old->release();
    }
    // The attached site, no reference added; null when none.
    HostSite* site() const noexcept { return m_site; }

private:
    HostSite* m_site = nullptr;
};

}  // namespace quidlex
