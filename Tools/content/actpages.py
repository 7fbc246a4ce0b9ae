#!/usr/bin/python3
"""English placeholder strings of the account pages (the e-mail and password page, the postal
address page and the account content page) and the countries' names by the country table's text
ids, with the order the address page's country list takes. Placeholder data.

    actpages.py countries OUT     writes the country list's order as "code<TAB>name" lines
                                  (the fixture Tests/Data/Ui/CountryOrder.txt)

STRINGS and country_strings() join the English string files.
"""
import json
import os
import sys

# The country table in its order (Client/Const/ConstChar.cpp) with English names. One name starts
# in lower case, as its country writes it: the list folds case when it sorts.
COUNTRIES = [
    ('AF', 'Afghanistan'), ('AL', 'Albania'), ('DZ', 'Algeria'), ('AD', 'Andorra'), ('AR', 'Argentina'),
    ('AU', 'Australia'), ('AT', 'Austria'), ('AZ', 'Azerbaijan'), ('BS', 'Bahamas'), ('BH', 'Bahrain'),
    ('BD', 'Bangladesh'), ('BB', 'Barbados'), ('BY', 'Belarus'), ('BE', 'Belgium'), ('BZ', 'Belize'),
    ('BJ', 'Benin'), ('BT', 'Bhutan'), ('BO', 'Bolivia'), ('BA', 'Bosnia and Herzegovina'), ('BW', 'Botswana'),
    ('BR', 'Brazil'), ('BN', 'Brunei'), ('BG', 'Bulgaria'), ('BF', 'Burkina Faso'), ('BI', 'Burundi'),
    ('KH', 'Cambodia'), ('CM', 'Cameroon'), ('CA', 'Canada'), ('CV', 'Cape Verde'),
    ('CF', 'Central African Republic'), ('TD', 'Chad'), ('CL', 'Chile'), ('CN', 'China'), ('CO', 'Colombia'),
    ('KM', 'Comoros'), ('CG', 'Congo'), ('CD', 'Congo, Democratic Republic'), ('CR', 'Costa Rica'),
    ('CI', "Cote d'Ivoire"), ('HR', 'Croatia'), ('CU', 'Cuba'), ('CY', 'Cyprus'), ('CZ', 'Czech Republic'),
    ('DK', 'Denmark'), ('DJ', 'Djibouti'), ('DM', 'Dominica'), ('DO', 'Dominican Republic'), ('EC', 'Ecuador'),
    ('EG', 'Egypt'), ('SV', 'El Salvador'), ('GQ', 'Equatorial Guinea'), ('ER', 'Eritrea'), ('EE', 'Estonia'),
    ('ET', 'Ethiopia'), ('FJ', 'Fiji'), ('FI', 'Finland'), ('FR', 'France'), ('GA', 'Gabon'), ('GM', 'Gambia'),
    ('GE', 'Georgia'), ('DE', 'Germany'), ('GH', 'Ghana'), ('GR', 'Greece'), ('GL', 'Greenland'),
    ('GD', 'Grenada'), ('GT', 'Guatemala'), ('GN', 'Guinea'), ('GW', 'Guinea-Bissau'), ('GY', 'Guyana'),
    ('HT', 'Haiti'), ('HN', 'Honduras'), ('HK', 'Hong Kong'), ('HU', 'Hungary'), ('IS', 'Iceland'),
    ('IN', 'India'), ('ID', 'Indonesia'), ('IR', 'Iran'), ('IQ', 'Iraq'), ('IE', 'Ireland'), ('IL', 'Israel'),
    ('IT', 'Italy'), ('JM', 'Jamaica'), ('JP', 'Japan'), ('JO', 'Jordan'), ('KZ', 'Kazakhstan'), ('KE', 'Kenya'),
    ('KI', 'Kiribati'), ('KP', 'Korea, North'), ('KR', 'Korea, South'), ('KW', 'Kuwait'), ('KG', 'Kyrgyzstan'),
    ('LA', 'Laos'), ('LV', 'Latvia'), ('LB', 'Lebanon'), ('LS', 'Lesotho'), ('LR', 'Liberia'), ('LY', 'Libya'),
    ('LI', 'Liechtenstein'), ('LT', 'Lithuania'), ('LU', 'Luxembourg'), ('MO', 'Macau'), ('MK', 'Macedonia'),
    ('MG', 'Madagascar'), ('MW', 'Malawi'), ('MY', 'Malaysia'), ('MV', 'Maldives'), ('ML', 'Mali'),
    ('MT', 'Malta'), ('MH', 'Marshall Islands'), ('MR', 'Mauritania'), ('MU', 'Mauritius'), ('MX', 'Mexico'),
    ('FM', 'Micronesia'), ('MD', 'Moldova'), ('MC', 'Monaco'), ('MN', 'Mongolia'), ('ME', 'Montenegro'),
    ('MA', 'Morocco'), ('MZ', 'Mozambique'), ('MM', 'Myanmar'), ('NA', 'Namibia'), ('NR', 'Nauru'),
    ('NP', 'Nepal'), ('NL', 'Netherlands'), ('NC', 'New Caledonia'), ('NZ', 'New Zealand'), ('NI', 'Nicaragua'),
    ('NE', 'Niger'), ('NG', 'Nigeria'), ('NO', 'Norway'), ('OM', 'Oman'), ('PK', 'Pakistan'), ('PW', 'Palau'),
    ('PA', 'Panama'), ('PG', 'Papua New Guinea'), ('PY', 'Paraguay'), ('PE', 'Peru'), ('PH', 'Philippines'),
    ('PL', 'Poland'), ('PT', 'Portugal'), ('PR', 'Puerto Rico'), ('QA', 'Qatar'), ('RO', 'Romania'),
    ('RU', 'Russia'), ('RW', 'Rwanda'), ('KN', 'Saint Kitts and Nevis'), ('LC', 'Saint Lucia'),
    ('VC', 'Saint Vincent and the Grenadines'), ('WS', 'Samoa'), ('SM', 'San Marino'),
    ('ST', 'Sao Tome and Principe'), ('SA', 'Saudi Arabia'), ('SN', 'Senegal'), ('RS', 'Serbia'),
    ('SC', 'Seychelles'), ('SL', 'Sierra Leone'), ('SG', 'Singapore'), ('SK', 'Slovakia'), ('SI', 'Slovenia'),
    ('SB', 'Solomon Islands'), ('SO', 'Somalia'), ('ZA', 'South Africa'), ('ES', 'Spain'), ('LK', 'Sri Lanka'),
    ('SD', 'Sudan'), ('SR', 'Suriname'), ('SZ', 'eSwatini'), ('SE', 'Sweden'), ('CH', 'Switzerland'),
    ('SY', 'Syria'), ('TW', 'Taiwan'), ('TJ', 'Tajikistan'), ('TZ', 'Tanzania'), ('TH', 'Thailand'),
    ('TL', 'Timor-Leste'), ('TG', 'Togo'), ('TO', 'Tonga'), ('TT', 'Trinidad and Tobago'), ('TN', 'Tunisia'),
    ('TR', 'Turkey'), ('TM', 'Turkmenistan'), ('TV', 'Tuvalu'), ('UG', 'Uganda'), ('UA', 'Ukraine'),
    ('AE', 'United Arab Emirates'), ('GB', 'United Kingdom'), ('US', 'United States'), ('UY', 'Uruguay'),
    ('UZ', 'Uzbekistan'), ('VU', 'Vanuatu'), ('VA', 'Vatican City'), ('VE', 'Venezuela'), ('VN', 'Vietnam'),
    ('YE', 'Yemen'), ('ZM', 'Zambia'), ('ZW', 'Zimbabwe'),
]
NO_COUNTRY = ('__', 'No country selected')
# The codes that lead the list, in order.
PRIORITY = ['__', 'CA', 'FR', 'DE', 'IT', 'ES', 'GB', 'US']

STRINGS = {
    # The e-mail and password page.
    31429: 'Enter the e-mail address and the password of your new account.',
    54: 'We never share your e-mail address.',
    79267: 'You must be 13 or older to create an account.',
    55: 'E-mail address:',
    56: 'Confirm e-mail address:',
    57: 'Confirm password:',
    52: 'Enter a valid e-mail address.',
    129: 'The e-mail addresses do not match.',
    297: 'Use at least %num1% characters.',
    53: 'The passwords do not match.',
    # The postal address page.
    44: 'Enter your postal address.',
    45: 'First name:',
    46: 'Last name:',
    47: 'Address line 1:',
    48: 'Address line 2:',
    49: 'City:',
    50: 'Postal code:',
    51: 'Country:',
    43: 'Fill in every field and choose a country.',
    79: NO_COUNTRY[1],
    # The account content page.
    126: 'Campaigns',
    127: 'Account features',
    91: 'Campaign One',
    92: 'Campaign Two',
    51763: 'Campaign Three',
    57877: 'Campaign Four',
    56053: 'Expansion One',
    56054: 'Expansion Two',
    56055: 'Expansion Three',
    120: '%num1% x %str1%',
    124: 'No account features.',
    125: 'No campaigns.',
    123: '<a=1>Visit the store</a>',
    82857: '<a=1>Visit the store for your upgrade</a>',
    91381: '<a=1>Visit the store for more</a>',
    2073: 'Character slot',
    2074: 'Storage pane',
    2075: 'Extra storage pane',
    2076: 'Costume',
    2077: 'Skill unlock pack',
    78987: 'Hero unlock',
}


def fold(text):
    """ASCII letters lowered; every other unit as it is."""
    return ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in text)


def country_order():
    """[(code, name)] as the address page's list shows them: no country and the priority codes
    first, in their order, then every other country by name with ASCII case folded."""
    rows = [NO_COUNTRY] + COUNTRIES
    lead = {code: i for i, code in enumerate(PRIORITY)}
    return sorted(rows, key=lambda row: (lead.get(row[0], len(PRIORITY)),
                                         '' if row[0] in lead else fold(row[1])))


def country_strings(misc_json):
    """{text id: name} of the country table's names, by the constant tables' Misc.json."""
    with open(misc_json) as f:
        ids = json.load(f)['texts']['s_countryText']
    if len(ids) != len(COUNTRIES):
        raise ValueError('the country table has %d entries, not %d' % (len(ids), len(COUNTRIES)))
    return {sid: name for sid, (_, name) in zip(ids, COUNTRIES)}


def main(argv):
    if len(argv) != 2 or argv[0] != 'countries':
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], 'w', encoding='utf-8', newline='\n') as out:
        out.write('# The address page\'s country list in order: code, name (Tools/content/actpages.py).\n')
        for code, name in country_order():
            out.write('%s\t%s\n' % (code, name))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
