#!/usr/bin/python3
"""English placeholder strings of the account-edit wizard and of the re-login dialog and panel.
Placeholder data.

STRINGS joins the English string files (texts other content already names keep their wording).
"""

STRINGS = {
    # The wizard's buttons, titles and choice page.
    31: 'Reset Password',
    33: 'Change',
    80: 'Manage Your Account',
    136: 'What would you like to change?',
    137: 'E-mail address',
    138: 'Postal address',
    139: 'Account content',
    140: 'Password',
    146: 'Change Password',
    147: 'Postal Address',
    148: 'Change E-mail Address',
    149: 'Edit Your Account',
    150: 'Edit Your Account',
    151: 'Edit Your Account',
    152: 'Edit Your Account',
    153: 'Edit Your Account',
    154: 'Your Account Content',
    339: 'Reset Your Password',
    47370: 'Account Content',
    41047: 'Some changes are made on the account web site. <a=1>Open the account web site</a>',
    # The replies.
    314: 'Your e-mail address changed from %str1% to %str2%.',
    323: 'Your password has changed.',
    341: 'Instructions to reset your password were sent to %str1%.',
    # The re-login dialog and the re-authentication panel.
    343: 'Log In Again',
    344: 'Log In',
    345: 'Cancel',
    484: 'The connection to the account service was lost.',
    485: 'Log In Again',
}
