// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <libssh/libssh.h>
#include <libssh/sftp.h>

// The libssh functions Publish calls.
// clang-format off
#define KORVEL_SSH_FUNCTIONS(F) \
    F(ssh_new) \
    F(ssh_free) \
    F(ssh_options_set) \
    F(ssh_connect) \
    F(ssh_disconnect) \
    F(ssh_is_connected) \
    F(ssh_get_error) \
    F(ssh_get_server_publickey) \
    F(ssh_get_publickey_hash) \
    F(ssh_get_fingerprint_hash) \
    F(ssh_clean_pubkey_hash) \
    F(ssh_string_free_char) \
    F(ssh_string_len) \
    F(ssh_string_data) \
    F(ssh_key_type) \
    F(ssh_key_type_to_char) \
    F(ssh_key_free) \
    F(ssh_session_is_known_server) \
    F(ssh_session_update_known_hosts) \
    F(ssh_pki_import_privkey_file) \
    F(ssh_userauth_none) \
    F(ssh_userauth_list) \
    F(ssh_userauth_publickey) \
    F(ssh_userauth_password) \
    F(ssh_userauth_kbdint) \
    F(ssh_userauth_kbdint_getnprompts) \
    F(ssh_userauth_kbdint_getprompt) \
    F(ssh_userauth_kbdint_setanswer) \
    F(ssh_channel_write) \
    F(ssh_channel_read_timeout) \
    F(sftp_new) \
    F(sftp_init) \
    F(sftp_free) \
    F(sftp_get_error) \
    F(sftp_stat) \
    F(sftp_lstat) \
    F(sftp_fstat) \
    F(sftp_attributes_free) \
    F(sftp_open) \
    F(sftp_write) \
    F(sftp_read) \
    F(sftp_fsync) \
    F(sftp_close) \
    F(sftp_chmod) \
    F(sftp_extension_supported) \
    F(sftp_unlink) \
    F(sftp_rename) \
    KORVEL_SSH_AGENT_FUNCTIONS(F)
// clang-format on

#ifdef _WIN32
#define KORVEL_SSH_AGENT_FUNCTIONS(F) // libssh reaches no agent there
#else
#define KORVEL_SSH_AGENT_FUNCTIONS(F) F(ssh_userauth_agent)
#endif

// libssh, loaded when a publish first needs it. Linked into the program, its start-up code
// (OpenSSL's set-up among it) ran at every start of the program: about 4 ms of 35.
struct SshLibrary
{
#define KORVEL_SSH_POINTER(name) decltype(&::name) name = nullptr;
    KORVEL_SSH_FUNCTIONS(KORVEL_SSH_POINTER)
#undef KORVEL_SSH_POINTER
};

// The library, loaded on the first call (from any thread). Throws a Failure that names it
// when it cannot be loaded or lacks a function; the next call tries again.
const SshLibrary &libssh();
