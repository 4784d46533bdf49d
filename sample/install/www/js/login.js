'use strict';
// The login page's forms go to the login service in the background: the
// service answers units (loginfailed, RegisterFailed_Username, ...), and the
// outcome is shown in the form's message line with this page's texts, or the
// browser goes on to the wanted page. Texts are always set as text, never as
// markup. Without this script the forms still post to the service.
(function () {
  const page = document.getElementById('login-page');
  if (!page) return;
  const DOCUMENT_NS = 'urn:xqel:document:1';

  const pageTexts = new Map();
  for (const item of document.querySelectorAll('#login-texts [data-key]')) {
    pageTexts.set(item.getAttribute('data-key'), item.textContent);
  }
  const text = (key, answer) => (answer && answer.texts.get(key)) || pageTexts.get(key) || key;

  // The address of the wanted page: the one the login service answers with
  // the login, else the page's own (both read the wanted operation as the
  // catalogue reads it: a service name and plain parameters).
  const wantedPage = (answer) => (answer && answer.unit('WantedPage')) || page.getAttribute('data-wanted-page') || 'xQEL.asp';

  function show(form, message, kind, link) {
    const line = form.querySelector('.form-message');
    line.replaceChildren(document.createTextNode(message));
    if (link) {
      const a = document.createElement('a');
      a.href = link;
      a.className = 'continue';
      a.textContent = text('~Continue');
      line.append(' ', a);
    }
    line.className = 'form-message ' + kind;
    line.hidden = false;
  }
  const fail = (form, message) => show(form, message, 'error');
  const done = (form, message, link) => show(form, message, 'success', link);
  // A finished registration: its message takes the place of the filled form.
  function replaceForm(form, message, link, kind = 'success') {
    show(form, message, kind, link);
    const line = form.querySelector('.form-message');
    for (const child of form.children) if (!child.contains(line)) child.hidden = true;
    line.setAttribute('tabindex', '-1');
    line.focus();
  }

  // Posts the form to the login service and reads the answer's units.
  async function send(form) {
    const body = new URLSearchParams(new FormData(form));
    body.delete('loginpasswordconfirm');
    body.set('xQEL_NoHTMLTransformation', '1');
    const response = await fetch(form.getAttribute('action') || 'xQEL.asp', {
      method: 'POST',
      body,
      credentials: 'same-origin',
    });
    const xml = new DOMParser().parseFromString(await response.text(), 'application/xml');
    const app = xml.getElementsByTagNameNS(DOCUMENT_NS, 'ApplicationParameter')[0];
    if (!app || xml.getElementsByTagNameNS(DOCUMENT_NS, 'ErrInfo').length) throw new Error('no answer');
    const units = new Map();
    const texts = new Map();
    const messages = [];
    for (const el of app.children) {
      if (el.localName === 'XMLString') texts.set(el.getAttribute('Name'), el.getAttribute('Value') || '');
      else if (el.localName === 'MsgToUser' && el.getAttribute('Name')) messages.push(el.getAttribute('Name'));
      else if (!units.has(el.localName)) units.set(el.localName, el.getAttribute('Value') || '');
    }
    const answer = { units, texts, flag: (name) => units.get(name) === '-1', unit: (name) => units.get(name) || '' };
    // Why a change was not made (a full disk), or that a mail's result is
    // unknown, in the answer's words: never shown as done.
    answer.message = messages.length ? text(messages[0], answer) : '';
    answer.reason = (fallback) => answer.message || fallback;
    return answer;
  }

  const wanted = () => page.getAttribute('data-wanted') || '';
  const value = (form, name) => (form.elements[name] ? form.elements[name].value : '');

  // Checks made before sending; a text when the form cannot go.
  const checks = {
    Register(form) {
      if (value(form, 'loginpassword') !== value(form, 'loginpasswordconfirm')) return text('~Login_RegisterErr4');
      return '';
    },
    ChangePassword(form) {
      if (!value(form, 'loginpassword').trim()) return text('~Login_RegisterErr5');
      if (value(form, 'loginpassword') !== value(form, 'loginpasswordconfirm')) return text('~Login_RegisterErr4');
      return '';
    },
  };

  const outcomes = {
    Login(form, a) {
      if (a.flag('loginfailed')) {
        fail(form, a.reason(text('~Login_Err', a)));
        form.elements.loginpassword.value = '';
        form.elements.loginpassword.focus();
      } else if (a.flag('ForcePasswordDialog')) {
        // The login page asks for the new password.
        window.location.assign('xQEL.asp?xR=QEL3WebLoginV1&WantedOperation=' + encodeURIComponent(wanted()));
      } else {
        window.location.assign(wantedPage(a));
      }
    },
    ChangePassword(form, a) {
      if (a.flag('ChangePasswordFailed_Get')) fail(form, text('~Login_RegisterErr14', a));
      else if (a.flag('ChangePasswordFailed_Set')) fail(form, a.reason(text('~Login_RegisterErr15', a)));
      else {
        for (const input of form.querySelectorAll('input[type=password]')) input.value = '';
        done(form, text('~Login_PasswordForce6', a), wantedPage());
      }
    },
    Register(form, a) {
      const settings = value(form, 'PageTypeOriginal') === 'ChangeSettings';
      // A name or address refused for its characters comes with its reason.
      if (a.flag('RegisterFailed_UsernameEMail')) fail(form, a.reason(text('~Login_RegisterErr8')));
      else if (a.flag('RegisterFailed_Username')) fail(form, a.reason(text('~Login_RegisterErr6')));
      else if (a.flag('RegisterFailed_Email')) {
        fail(form, a.reason(text(value(form, 'loginemail').trim() ? '~Login_RegisterErr7' : '~Login_RegisterErr2')));
      } else if (a.flag('RegisterFailed_WrongUser')) fail(form, text('~Login_RegisterErr10') + ' ' + a.unit('ActualUser'));
      else if (a.flag('RegisterFailed')) fail(form, a.reason(text(settings ? '~Login_RegisterErr11' : '~Login_RegisterErr9')));
      else if (settings) done(form, text('~Login_RegisterErr17'));
      else {
        const loggedIn = value(form, 'loginpassword') !== '';
        for (const input of form.querySelectorAll('input[type=password]')) input.value = '';
        if (loggedIn) {
          replaceForm(form, text('~Login_RegisterHint3'), wantedPage(a));
        } else if (a.message) {
          // Registered, but whether the mail with the password went out is unknown.
          replaceForm(form, a.message, undefined, 'error');
        } else replaceForm(form, text('~Login_RegisterHint2'));
        return;
      }
      if (!settings) for (const input of form.querySelectorAll('input[type=password]')) input.value = '';
    },
    UsernamePasswordForgotten(form, a) {
      if (a.flag('RegisterFailed_UsernameEMail') || a.flag('RegisterFailed_Username') || a.flag('RegisterFailed_Email')) {
        fail(form, text('~Login_RegisterErr16'));
      } else if (a.flag('RegisterFailed')) fail(form, a.reason(text('~Login_UsernamePasswordForgottenHint5')));
      // A mail the mail server did not confirm in time: its result is unknown.
      else if (a.message) fail(form, a.message);
      else done(form, text('~Login_UsernamePasswordForgottenHint4'));
    },
    UsernameForgotten(form, a) {
      if (a.flag('RegisterFailed_Email')) fail(form, text('~Login_RegisterErr13'));
      else if (a.flag('RegisterFailed')) fail(form, a.reason(text('~Login_UsernamePasswordForgottenHint5')));
      else if (a.message) fail(form, a.message);
      else done(form, text('~Login_UsernameForgotten'));
    },
  };

  for (const form of document.querySelectorAll('form[data-operation]')) {
    const operation = form.getAttribute('data-operation');
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const problem = checks[operation] ? checks[operation](form) : '';
      if (problem) {
        fail(form, problem);
        return;
      }
      const button = form.querySelector('button[type=submit]');
      button.disabled = true;
      form.setAttribute('aria-busy', 'true');
      try {
        outcomes[operation](form, await send(form));
      } catch (e) {
        fail(form, text('~Login_ErrTimedOut'));
      } finally {
        button.disabled = false;
        form.removeAttribute('aria-busy');
      }
    });
  }
})();
