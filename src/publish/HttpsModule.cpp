// SPDX-License-Identifier: GPL-3.0-or-later
// The https side of PageRequest, built as a module of its own (korvel-https) that links
// OpenSSL: loaded at the first https request, so that no start of the program loads OpenSSL
// (tests/startup_libraries.sh), as libssh is loaded at the first publish.
//
// Its one function, looked up by name (PageRequest.cpp declares the same signature): a GET of
// `target` from `origin` ("https://host:port") within `seconds`, the certificate checked
// against OpenSSL's store or `caFile` when it is not empty. The status, or 0 with the reason
// in `error`.
#include <httplib.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) int korvel_https_get(const char *origin, const char *target, int seconds,
                                                    const char *caFile, char *error, int errorSize)
{
    httplib::Client client(origin);
    client.set_connection_timeout(seconds);
    client.set_read_timeout(seconds);
    client.set_write_timeout(seconds);
    // OpenSSL's own store (which SSL_CERT_FILE replaces), or the file given.
    if (caFile != nullptr && *caFile != '\0')
        client.set_ca_cert_path(caFile);
    client.enable_server_certificate_verification(true);
    const httplib::Result result = client.Get(target);
    if (result)
        return result->status;
    std::string said = httplib::to_string(result.error());
    if (const long verify = client.get_openssl_verify_result(); verify != X509_V_OK)
        said += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    if (errorSize > 0) {
        std::strncpy(error, said.c_str(), size_t(errorSize - 1));
        error[errorSize - 1] = '\0';
    }
    return 0;
}
