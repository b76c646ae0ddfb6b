#!/usr/bin/env python3
"""Writes the account data of the data directory from the tables below.

    python3 scripts/generate-account-data.py [data-folder]

It writes baskonton.xml, kopplingsdata.xml, AB.KP.xml, ABBAS.KP.xml and NE2007.KP.xml, all in
ISO-8859-1, and refuses to write anything when the tables disagree: every account of every chart must
reach a base account through the rules of its chart types (or be excluded by a rule on purpose), and
every split must name base accounts that exist. The schemas beside them are written by hand.
"""

import os
import sys

# ---------------------------------------------------------------------------------------------
# Base accounts: the reporting chart every client account is mapped to.
BASE_ACCOUNTS = """
1010 Utvecklingsutgifter
1011 Balanserade utgifter för forskning och utveckling
1019 Ackumulerade avskrivningar på balanserade utgifter
1020 Koncessioner m.m.
1029 Ackumulerade avskrivningar på koncessioner m.m.
1030 Patent
1039 Ackumulerade avskrivningar på patent
1040 Licenser
1049 Ackumulerade avskrivningar på licenser
1050 Varumärken
1059 Ackumulerade avskrivningar på varumärken
1060 Hyresrätter, tomträtter och liknande
1069 Ackumulerade avskrivningar på hyresrätter m.m.
1070 Goodwill
1079 Ackumulerade avskrivningar på goodwill
1080 Pågående projekt och förskott för immateriella anläggningstillgångar
1110 Byggnader
1119 Ackumulerade avskrivningar på byggnader
1120 Förbättringsutgifter på annans fastighet
1129 Ackumulerade avskrivningar på förbättringsutgifter på annans fastighet
1130 Mark
1140 Tomter och obebyggda markområden
1150 Markanläggningar
1159 Ackumulerade avskrivningar på markanläggningar
1180 Pågående nyanläggningar och förskott för byggnader och mark
1210 Maskiner och andra tekniska anläggningar
1219 Ackumulerade avskrivningar på maskiner och andra tekniska anläggningar
1220 Inventarier och verktyg
1229 Ackumulerade avskrivningar på inventarier och verktyg
1230 Installationer
1239 Ackumulerade avskrivningar på installationer
1240 Bilar och andra transportmedel
1249 Ackumulerade avskrivningar på bilar och andra transportmedel
1250 Datorer
1259 Ackumulerade avskrivningar på datorer
1260 Leasade tillgångar
1269 Ackumulerade avskrivningar på leasade tillgångar
1280 Pågående nyanläggningar och förskott för maskiner och inventarier
1290 Övriga materiella anläggningstillgångar
1299 Ackumulerade avskrivningar på övriga materiella anläggningstillgångar
1310 Andelar i koncernföretag
1320 Långfristiga fordringar hos koncernföretag
1330 Andelar i intresseföretag
1340 Långfristiga fordringar hos intresseföretag
1350 Andelar och värdepapper i andra företag
1360 Lån till delägare eller närstående
1370 Uppskjuten skattefordran
1380 Andra långfristiga fordringar
1385 Värde av kapitalförsäkring
1410 Lager av råvaror
1419 Förändring av lager av råvaror
1440 Produkter i arbete
1450 Lager av färdiga varor
1460 Lager av handelsvaror
1465 Lager av varor VMB
1469 Förändring av lager av handelsvaror
1470 Pågående arbeten
1478 Delfakturering
1480 Förskott för varor och tjänster
1490 Övriga lagertillgångar
1510 Kundfordringar
1512 Belånade kundfordringar
1513 Kundfordringar - delad faktura
1515 Osäkra kundfordringar
1516 Tvistiga kundfordringar
1518 Ej reskontraförda kundfordringar
1519 Nedskrivning av kundfordringar
1520 Växelfordringar
1530 Kontraktsfordringar
1550 Konsignationsfordringar
1560 Kundfordringar hos koncernföretag
1570 Kundfordringar hos intresseföretag
1580 Fordringar för kontokort och kuponger
1610 Kortfristiga fordringar hos anställda
1611 Reseförskott
1612 Kassaförskott
1613 Övriga förskott
1614 Tillfälliga lån till anställda
1620 Upparbetad men ej fakturerad intäkt
1630 Avräkning för skatter och avgifter (skattekonto)
1640 Skattefordringar
1650 Momsfordran
1660 Kortfristiga fordringar hos koncernföretag
1670 Kortfristiga fordringar hos intresseföretag
1680 Andra kortfristiga fordringar
1681 Utlägg för kunder
1682 Kortfristiga lånefordringar
1685 Kortfristiga fordringar hos delägare eller närstående
1690 Fordringar för tecknat men ej inbetalt aktiekapital
1710 Förutbetalda hyreskostnader
1720 Förutbetalda leasingavgifter
1730 Förutbetalda försäkringspremier
1740 Förutbetalda räntekostnader
1750 Upplupna hyresintäkter
1760 Upplupna ränteintäkter
1770 Tillgångar av kostnadsnatur
1780 Upplupna avtalade intäkter
1790 Övriga förutbetalda kostnader och upplupna intäkter
1810 Andelar i börsnoterade företag
1820 Obligationer
1830 Konvertibla skuldebrev
1860 Andelar i koncernföretag, kortfristigt innehav
1880 Andra kortfristiga placeringar
1889 Nedskrivning av andra kortfristiga placeringar
1890 Nedskrivning av kortfristiga placeringar
1910 Kassa
1920 Plusgiro
1930 Företagskonto, checkkonto, affärskonto
1940 Övriga bankkonton
1950 Bankcertifikat
1960 Koncernkonto moderföretag
1970 Särskilda bankkonton
1980 Valutakonton
1990 Redovisningsmedel
2010 Eget kapital
2011 Egna varuuttag
2012 Avräkning för skatter och avgifter (skattekonto)
2013 Övriga egna uttag
2017 Årets kapitaltillskott
2018 Övriga egna insättningar
2019 Årets resultat, enskild firma
2050 Avsättning till expansionsfond
2081 Aktiekapital
2082 Ej registrerat aktiekapital
2083 Medlemsinsatser
2085 Uppskrivningsfond
2086 Reservfond
2089 Fond för utvecklingsutgifter
2090 Fritt eget kapital
2091 Balanserad vinst eller förlust
2093 Erhållna aktieägartillskott
2097 Överkursfond
2098 Vinst eller förlust från föregående år
2099 Årets resultat
2110 Periodiseringsfonder
2150 Ackumulerade överavskrivningar
2160 Ersättningsfond
2190 Övriga obeskattade reserver
2196 Lagerreserv
2210 Avsättningar för pensioner enligt tryggandelagen
2220 Avsättningar för garantier
2230 Övriga avsättningar för pensioner
2240 Avsättningar för uppskjutna skatter
2250 Övriga avsättningar för skatter
2290 Övriga avsättningar
2310 Obligations- och förlagslån
2320 Konvertibla lån
2330 Checkräkningskredit
2340 Byggnadskreditiv
2350 Andra långfristiga skulder till kreditinstitut
2360 Långfristiga skulder till koncernföretag
2370 Långfristiga skulder till intresseföretag
2390 Övriga långfristiga skulder
2393 Lån från närstående personer, långfristig del
2410 Andra kortfristiga låneskulder till kreditinstitut
2417 Kortfristig del av långfristiga skulder till kreditinstitut
2420 Förskott från kunder
2440 Leverantörsskulder
2445 Tvistiga leverantörsskulder
2448 Ej reskontraförda leverantörsskulder
2450 Fakturerad men ej upparbetad intäkt
2460 Leverantörsskulder till koncernföretag
2470 Leverantörsskulder till intresseföretag
2480 Checkräkningskredit, kortfristig
2490 Övriga kortfristiga skulder till kreditinstitut, kunder och leverantörer
2510 Skatteskulder
2512 Beräknad inkomstskatt
2514 Beräknad särskild löneskatt på pensionskostnader
2516 Reserverad fastighetsskatt
2518 Betald F-skatt
2610 Utgående moms, 25 %
2611 Utgående moms på försäljning inom Sverige, 25 %
2614 Utgående moms omvänd skattskyldighet, 25 %
2615 Utgående moms import av varor, 25 %
2620 Utgående moms, 12 %
2621 Utgående moms på försäljning inom Sverige, 12 %
2630 Utgående moms, 6 %
2631 Utgående moms på försäljning inom Sverige, 6 %
2640 Ingående moms
2641 Debiterad ingående moms
2645 Beräknad ingående moms på förvärv från utlandet
2647 Ingående moms omvänd skattskyldighet varor och tjänster i Sverige
2650 Redovisningskonto för moms
2660 Särskilda punktskatter
2710 Personalskatt
2730 Lagstadgade sociala avgifter och särskild löneskatt
2731 Avräkning lagstadgade sociala avgifter
2732 Avräkning särskild löneskatt
2740 Avtalade sociala avgifter
2750 Utmätning i lön m.m.
2760 Semestermedel
2790 Övriga löneavdrag
2810 Avräkning för factoring och belånade kontraktsfordringar
2820 Kortfristiga skulder till anställda
2830 Avräkning för annans räkning
2840 Kortfristiga låneskulder
2850 Avräkning för skatter och avgifter (skattekonto), skuld
2860 Kortfristiga skulder till koncernföretag
2870 Kortfristiga skulder till intresseföretag
2880 Skuld erhållna bidrag
2890 Övriga kortfristiga skulder
2893 Skulder till närstående personer, kortfristig del
2898 Outtagen vinstutdelning
2910 Upplupna löner
2920 Upplupna semesterlöner
2940 Upplupna lagstadgade sociala och andra avgifter
2950 Upplupna avtalade sociala avgifter
2960 Upplupna räntekostnader
2970 Förutbetalda intäkter
2990 Övriga upplupna kostnader och förutbetalda intäkter
3000 Försäljning inom Sverige
3001 Försäljning inom Sverige, 25 % moms
3002 Försäljning inom Sverige, 12 % moms
3003 Försäljning inom Sverige, 6 % moms
3004 Försäljning inom Sverige, momsfri
3100 Försäljning av varor utanför Sverige
3105 Försäljning varor till land utanför EU
3106 Försäljning varor till annat EU-land, momspliktig
3108 Försäljning varor till annat EU-land, momsfri
3200 Försäljning VMB och omvänd moms
3300 Försäljning av tjänster utanför Sverige
3305 Försäljning tjänster till land utanför EU
3308 Försäljning tjänster till annat EU-land
3400 Försäljning, egna uttag
3401 Egna uttag momspliktiga, 25 %
3500 Fakturerade kostnader
3510 Fakturerat emballage
3520 Fakturerade frakter
3530 Fakturerade tull- och speditionskostnader m.m.
3540 Faktureringsavgifter
3550 Fakturerade resekostnader
3560 Fakturerade kostnader till koncernföretag
3590 Övriga fakturerade kostnader
3600 Rörelsens sidointäkter
3610 Försäljning av material
3620 Tillfällig uthyrning av personal
3630 Tillfällig uthyrning av transportmedel
3670 Intäkter från värdepapper
3690 Övriga sidointäkter
3700 Intäktskorrigeringar
3730 Lämnade rabatter
3731 Lämnade kassarabatter
3732 Lämnade mängdrabatter
3740 Öres- och kronutjämning
3750 Punktskatter
3790 Övriga intäktskorrigeringar
3800 Aktiverat arbete för egen räkning
3900 Övriga rörelseintäkter
3910 Hyres- och arrendeintäkter
3911 Hyresintäkter
3920 Provisionsintäkter, licensintäkter och royalties
3950 Återvunna, tidigare avskrivna kundfordringar
3960 Valutakursvinster på fordringar och skulder av rörelsekaraktär
3970 Vinst vid avyttring av immateriella och materiella anläggningstillgångar
3980 Erhållna offentliga stöd m.m.
3990 Övriga ersättningar och intäkter
4000 Inköp av varor från Sverige
4010 Inköp material och varor
4200 Sålda varor VMB
4400 Momspliktiga inköp i Sverige
4415 Inköpta varor i Sverige, omvänd skattskyldighet, 25 % moms
4500 Övriga momspliktiga inköp
4515 Inköp av varor från annat EU-land, 25 %
4531 Import tjänster land utanför EU, 25 % moms
4535 Inköp av tjänster från annat EU-land, 25 %
4545 Import av varor, 25 % moms
4600 Legoarbeten och underentreprenader
4700 Reduktion av inköpspriser
4730 Erhållna kassarabatter
4740 Erhållna mängdrabatter
4790 Övriga reduktioner av inköpspriser
4900 Förändring av lager, produkter i arbete och pågående arbeten
4910 Förändring av lager av råvaror
4920 Förändring av lager av tillsatsmaterial och förnödenheter
4940 Förändring av produkter i arbete
4950 Förändring av lager av färdiga varor
4960 Förändring av lager av handelsvaror
4970 Förändring av pågående arbeten, nedlagda kostnader
4980 Förändring av lager av värdepapper
5000 Lokalkostnader
5010 Lokalhyra
5020 El för belysning
5030 Värme
5040 Vatten och avlopp
5050 Lokaltillbehör
5060 Städning och renhållning
5070 Reparation och underhåll av lokaler
5090 Övriga lokalkostnader
5100 Fastighetskostnader
5110 Tomträttsavgäld och arrende
5120 El för belysning, fastighet
5130 Värme, fastighet
5140 Vatten och avlopp, fastighet
5160 Städning och renhållning, fastighet
5170 Reparation och underhåll av fastighet
5190 Övriga fastighetskostnader
5191 Fastighetsskatt och fastighetsavgift
5192 Fastighetsförsäkringspremier
5200 Hyra av anläggningstillgångar
5210 Hyra av maskiner och andra tekniska anläggningar
5220 Hyra av inventarier och verktyg
5250 Hyra av datorer
5290 Övriga hyreskostnader för anläggningstillgångar
5300 Energikostnader
5310 El för drift
5320 Gas
5330 Eldningsolja
5350 Torv, träkol, ved och annat träbränsle
5360 Bensin, fotogen och motorbrännolja
5370 Fjärrvärme, kyla och ånga
5380 Vatten
5390 Övriga energikostnader
5400 Förbrukningsinventarier och förbrukningsmaterial
5410 Förbrukningsinventarier
5420 Programvaror
5460 Förbrukningsmaterial
5480 Arbetskläder och skyddsmaterial
5490 Övriga förbrukningsinventarier och förbrukningsmaterial
5500 Reparation och underhåll
5510 Reparation och underhåll av maskiner och andra tekniska anläggningar
5520 Reparation och underhåll av inventarier, verktyg och datorer
5530 Reparation och underhåll av installationer
5550 Reparation och underhåll av förbrukningsinventarier
5580 Underhåll och tvätt av arbetskläder
5590 Övriga kostnader för reparation och underhåll
5600 Kostnader för transportmedel
5610 Personbilskostnader
5611 Drivmedel för personbilar
5612 Försäkring och skatt för personbilar
5613 Reparation och underhåll av personbilar
5615 Leasing av personbilar
5616 Trängselskatt, avdragsgill
5619 Övriga personbilskostnader
5620 Lastbilskostnader
5630 Truckkostnader
5690 Övriga kostnader för transportmedel
5700 Frakter och transporter
5710 Frakter, transporter och försäkringar vid varudistribution
5720 Tull- och speditionskostnader m.m.
5730 Arbetstransporter
5790 Övriga kostnader för frakter och transporter
5800 Resekostnader
5810 Biljetter
5820 Hyrbilskostnader
5830 Kost och logi
5831 Kost och logi i Sverige
5832 Kost och logi i utlandet
5890 Övriga resekostnader
5900 Reklam och PR
5910 Annonsering
5920 Utomhus- och trafikreklam
5930 Reklamtrycksaker och direktreklam
5940 Utställningar och mässor
5950 Butiksreklam och återförsäljarreklam
5960 Varuprover, reklamgåvor, presentreklam och tävlingar
5970 Film-, radio-, TV- och internetreklam
5980 PR, institutionell reklam och sponsring
5990 Övriga kostnader för reklam och PR
6000 Övriga försäljningskostnader
6040 Kontokortsavgifter
6050 Försäljningsprovisioner
6060 Kreditförsäljningskostnader
6070 Representation
6071 Representation, avdragsgill
6072 Representation, ej avdragsgill
6090 Övriga försäljningskostnader
6100 Kontorsmateriel och trycksaker
6110 Kontorsmateriel
6150 Trycksaker
6200 Tele och post
6210 Telekommunikation
6211 Fast telefoni
6212 Mobiltelefon
6230 Datakommunikation
6250 Postbefordran
6300 Företagsförsäkringar och övriga riskkostnader
6310 Företagsförsäkringar
6320 Självrisker vid skada
6330 Förluster i pågående arbeten
6340 Lämnade skadestånd
6350 Förluster på kundfordringar
6351 Konstaterade förluster på kundfordringar
6352 Befarade förluster på kundfordringar
6360 Garantikostnader
6370 Kostnader för bevakning och larm
6390 Övriga riskkostnader
6400 Förvaltningskostnader
6410 Styrelsearvoden som inte är lön
6420 Ersättningar till revisor
6430 Management fees
6440 Årsredovisning och delårsrapporter
6450 Bolagsstämma, års- eller föreningsstämma
6490 Övriga förvaltningskostnader
6500 Övriga externa tjänster
6510 Mätningskostnader
6520 Ritnings- och kopieringskostnader
6530 Redovisningstjänster
6540 IT-tjänster
6550 Konsultarvoden
6560 Serviceavgifter till branschorganisationer
6570 Bankkostnader
6580 Advokat- och rättegångskostnader
6590 Övriga externa tjänster
6800 Inhyrd personal
6810 Inhyrd produktionspersonal
6830 Inhyrd administrativ personal
6850 Inhyrd försäljningspersonal
6890 Övrig inhyrd personal
6900 Övriga externa kostnader
6970 Tidningar, tidskrifter och facklitteratur
6980 Föreningsavgifter
6981 Föreningsavgifter, avdragsgilla
6982 Föreningsavgifter, ej avdragsgilla
6990 Övriga externa kostnader
6991 Övriga externa kostnader, avdragsgilla
6992 Övriga externa kostnader, ej avdragsgilla
6993 Lämnade bidrag och gåvor
7010 Löner till kollektivanställda
7081 Sjuklöner till kollektivanställda
7082 Semesterlöner till kollektivanställda
7090 Förändring av semesterlöneskuld, kollektivanställda
7210 Löner till tjänstemän
7220 Löner till företagsledare
7240 Styrelsearvoden
7281 Sjuklöner till tjänstemän
7282 Sjuklöner till företagsledare
7285 Semesterlöner till tjänstemän
7290 Förändring av semesterlöneskuld
7300 Kostnadsersättningar och förmåner
7310 Kontanta extraersättningar
7321 Skattefria traktamenten, Sverige
7322 Skattepliktiga traktamenten, Sverige
7323 Skattefria traktamenten, utlandet
7324 Skattepliktiga traktamenten, utlandet
7331 Skattefria bilersättningar
7332 Skattepliktiga bilersättningar
7380 Kostnader för förmåner till anställda
7385 Kostnader för fri bil
7389 Övriga kostnader för förmåner
7390 Övriga kostnadsersättningar och förmåner
7400 Pensionskostnader
7410 Pensionsförsäkringspremier
7411 Premier för kollektiva pensionsförsäkringar
7412 Premier för individuella pensionsförsäkringar
7420 Förändring av pensionsskuld
7460 Pensionsutbetalningar
7490 Övriga pensionskostnader
7500 Sociala och andra avgifter enligt lag och avtal
7510 Arbetsgivaravgifter
7519 Sociala avgifter för semester- och löneskulder
7530 Särskild löneskatt
7533 Särskild löneskatt för pensionskostnader
7550 Avkastningsskatt på pensionsmedel
7570 Premier för arbetsmarknadsförsäkringar
7580 Premier för grupplivförsäkring
7590 Övriga sociala och andra avgifter enligt lag och avtal
7600 Övriga personalkostnader
7610 Utbildning
7620 Sjuk- och hälsovård
7630 Personalrepresentation
7631 Personalrepresentation, avdragsgill
7632 Personalrepresentation, ej avdragsgill
7650 Sjuklöneförsäkring
7690 Övriga personalkostnader
7700 Nedskrivningar och återföring av nedskrivningar
7710 Nedskrivningar av immateriella anläggningstillgångar
7720 Nedskrivningar av byggnader och mark
7730 Nedskrivningar av maskiner och inventarier
7740 Nedskrivningar av vissa omsättningstillgångar
7760 Återföring av nedskrivningar av immateriella anläggningstillgångar
7770 Återföring av nedskrivningar av byggnader och mark
7780 Återföring av nedskrivningar av maskiner och inventarier
7800 Avskrivningar enligt plan
7810 Avskrivningar på immateriella anläggningstillgångar
7820 Avskrivningar på byggnader och markanläggningar
7830 Avskrivningar på maskiner och inventarier
7832 Avskrivningar på inventarier och verktyg
7834 Avskrivningar på bilar och andra transportmedel
7835 Avskrivningar på datorer
7840 Avskrivningar på förbättringsutgifter på annans fastighet
7900 Övriga rörelsekostnader
7960 Valutakursförluster på fordringar och skulder av rörelsekaraktär
7970 Förlust vid avyttring av immateriella och materiella anläggningstillgångar
7990 Övriga rörelsekostnader, ej specificerade
8010 Utdelning på andelar i koncernföretag
8020 Resultat vid försäljning av andelar i koncernföretag
8070 Nedskrivningar av andelar i och långfristiga fordringar hos koncernföretag
8110 Utdelningar på andelar i intresseföretag
8120 Resultat vid försäljning av andelar i intresseföretag
8210 Utdelningar på andelar i andra företag
8220 Resultat vid försäljning av värdepapper i andra företag
8250 Ränteintäkter från långfristiga fordringar hos och värdepapper i andra företag
8270 Nedskrivningar av innehav av andelar i och långfristiga fordringar hos andra företag
8300 Ränteintäkter och liknande resultatposter
8310 Ränteintäkter från omsättningstillgångar
8311 Ränteintäkter från bank
8313 Ränteintäkter från kortfristiga placeringar
8314 Skattefria ränteintäkter
8330 Valutakursdifferenser på kortfristiga fordringar och placeringar
8340 Utdelningar på kortfristiga placeringar
8350 Resultat vid försäljning av kortfristiga placeringar
8390 Övriga finansiella intäkter
8400 Räntekostnader och liknande resultatposter
8410 Räntekostnader för långfristiga skulder
8420 Räntekostnader för kortfristiga skulder
8423 Räntekostnader för skatter och avgifter
8430 Valutakursdifferenser på skulder
8450 Orealiserade värdeförändringar på skulder
8490 Övriga skuldrelaterade poster
8710 Extraordinära intäkter
8750 Extraordinära kostnader
8810 Förändring av periodiseringsfonder
8811 Avsättning till periodiseringsfond
8819 Återföring från periodiseringsfond
8820 Mottagna koncernbidrag
8830 Lämnade koncernbidrag
8850 Förändring av överavskrivningar
8851 Förändring av överavskrivningar, immateriella anläggningstillgångar
8853 Förändring av överavskrivningar, maskiner och inventarier
8860 Förändring av ersättningsfond
8890 Övriga bokslutsdispositioner
8910 Skatt som belastar årets resultat
8920 Skatt på grund av ändrad beskattning
8940 Uppskjuten skatt
8980 Övriga skatter
8990 Resultat
8999 Årets resultat
"""

# Base accounts whose balance belongs on either side of the balance sheet: a debit balance is
# reported on the first account, a credit balance on the second.
SPLITS = [
    (1630, 1630, 2510, "skattekontot: fordran eller skuld hos Skatteverket"),
    (2012, 1630, 2510, "skattekontot i enskild firma"),
    (2510, 1640, 2510, "skatteskulder med överskott blir skattefordringar"),
    (2650, 1650, 2650, "momsredovisning: fordran eller skuld"),
    (2850, 1630, 2850, "skattekonto redovisat bland skulderna"),
    (2330, 1930, 2330, "checkräkningskredit med tillgodohavande"),
    (2480, 1930, 2480, "kortfristig checkräkningskredit med tillgodohavande"),
    (1930, 1930, 2480, "företagskonto med utnyttjad kredit"),
    (2893, 1685, 2893, "avräkning med närstående"),
    (1685, 1685, 2893, "fordran på närstående med kreditsaldo"),
]

# ---------------------------------------------------------------------------------------------
# Prefix rules per chart-of-accounts type: (from, to, why). The class rules keep every account
# number as it is; the rules after them move what the older charts keep elsewhere.
CLASS_RULES = [(c, c, None) for c in range(1, 9)]

COMMON_AB_RULES = [
    (301, 3001, "försäljning 25 % på äldre konton"),
    (302, 3002, "försäljning 12 % på äldre konton"),
    (303, 3003, "försäljning 6 % på äldre konton"),
    (305, 3004, "momsfri försäljning på äldre konton"),
    (612, 654, "datakostnader redovisas som IT-tjänster"),
    (880, 8890, "äldre bokslutsdispositioner"),
    (2999, 0, "ofördelade poster får ingen baskoppling"),
]

RULES = {
    "BAS95": CLASS_RULES + COMMON_AB_RULES + [
        (125, 122, "datorer räknades som inventarier"),
        (7835, 7832, "avskrivning på datorer räknades som inventarier"),
    ],
    "BAS96": CLASS_RULES + COMMON_AB_RULES,
    "EUBAS": CLASS_RULES + [
        (301, 3001, "försäljning 25 %"),
        (302, 3002, "försäljning 12 %"),
        (303, 3003, "försäljning 6 %"),
        (304, 3004, "momsfri försäljning"),
        (1999, 0, "avstämningskontot får ingen baskoppling"),
    ],
    "NE2007": CLASS_RULES + [
        (2020, 2013, "kontanta egna uttag på äldre konto"),
        (2021, 2013, "egna uttag av bil på äldre konto"),
        (2022, 2011, "egna varuuttag på äldre konto"),
        (3999, 0, "ofördelade intäkter får ingen baskoppling"),
    ],
}

# ---------------------------------------------------------------------------------------------
# Charts: the base accounts they leave out, and accounts of their own.
AB_ONLY = [(2010, 2050)]  # equity of a sole trader
NE_LEAVES_OUT = [(1010, 1080), (1310, 1385), (1690, 1690), (1810, 1890), (1950, 1960), (2081, 2099),
                 (2360, 2370), (2460, 2470), (2860, 2870), (2898, 2898), (3560, 3560), (5630, 5630),
                 (6430, 6450), (7220, 7240), (7282, 7282), (7700, 7780), (8010, 8270), (8340, 8350),
                 (8450, 8490), (8710, 8750), (8820, 8830), (8860, 8860), (8910, 8999)]

AB_OWN = """
1251 Datorer, kontor
1252 Datorer, lager
1259 Ackumulerade avskrivningar på datorer
2111 Periodiseringsfond 1994
2112 Periodiseringsfond 1995
2113 Periodiseringsfond 1996
2114 Periodiseringsfond 1997
2999 Ofördelade poster
3010 Försäljning varor, 25 % moms
3011 Försäljning varor, 25 % moms, butik
3012 Försäljning varor, 25 % moms, postorder
3020 Försäljning varor, 12 % moms
3030 Försäljning varor, 6 % moms
3050 Försäljning, momsfri
6120 Datakostnader
6121 Datakostnader, licenser
8800 Bokslutsdispositioner
19301 Företagskonto, huvudbank
19302 Företagskonto, lönekonto
301150 Försäljning varor, 25 % moms, webbutik
"""

EU_OWN = """
1999 Avstämningskonto bank
3010 Försäljning, 25 % moms
3020 Försäljning, 12 % moms
3030 Försäljning, 6 % moms
3040 Försäljning, momsfri
15101 Kundfordringar Sverige
15102 Kundfordringar övriga EU
15103 Kundfordringar utanför EU
193010 Bankkonto 1
193020 Bankkonto 2
244010 Leverantörsskulder Sverige
244020 Leverantörsskulder utlandet
"""

NE_OWN = """
2020 Egna uttag, kontant
2021 Egna uttag, bil
2022 Egna uttag, varor
3999 Ofördelade intäkter
56111 Drivmedel bil 1
56112 Drivmedel bil 2
"""

# The sales accounts of the base chart that the older charts replace by their own.
AB_REPLACED = [(3001, 3004)]
EU_REPLACED = [(3001, 3004)]

CHARTS = [
    # file, chart type written into the chart, chart types that use it, description
    ("AB.KP.xml", "BAS96", ["BAS95", "BAS96"], "Kontoplan för aktiebolag, BAS 95 och BAS 96"),
    ("ABBAS.KP.xml", "EUBAS", ["EUBAS"], "Kontoplan för aktiebolag, EU-BAS"),
    ("NE2007.KP.xml", "NE2007", ["NE2007"], "Kontoplan för enskild näringsidkare, NE 2007"),
]


def parse_table(text):
    accounts = []
    for line in text.strip().splitlines():
        number, name = line.split(" ", 1)
        accounts.append((int(number), name))
    return accounts


def within(number, ranges):
    return any(low <= number <= high for low, high in ranges)


def account_kind(number):
    """T (tillgång), S (skuld och eget kapital), I (intäkt) or K (kostnad)."""
    n = number
    while n > 9999:
        n //= 10
    first = n // 1000
    if first == 1:
        return "T"
    if first == 2:
        return "S"
    if first == 3:
        return "I"
    if first in (4, 5, 6, 7):
        return "K"
    # Financial items and appropriations: income where money comes in, cost otherwise.
    if n in (8070, 8270, 8750, 8811, 8830) or 8400 <= n <= 8499 or n >= 8850:
        return "K"
    return "I"


def xml_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# The engine's own mapping: reduction to four digits, longest prefix first, the replacement's digit
# count deciding; then the base account itself or its multiple of ten.
def map_account(number, rules):
    if 100000 <= number <= 999999:
        n = number // 100
    elif 10000 <= number <= 99999:
        n = number // 10
    else:
        n = number
    if not 1000 <= n <= 9999:
        return None
    table = {frm: to for frm, to, _ in rules}
    for prefix in (n, n // 10, n // 100, n // 1000):
        if prefix in table:
            v = table[prefix]
            if v == 0 or v >= 10000:
                return None
            if v < 10:
                return v * 1000 + n % 1000
            if v < 100:
                return v * 100 + n % 100
            if v < 1000:
                return v * 10 + n % 10
            return v
    return None


def find_base(number, base):
    for candidate in (number, number // 10 * 10):
        if candidate in base:
            return candidate
    return None


def build_charts(base_accounts):
    ab = [a for a in base_accounts if not within(a[0], AB_ONLY) and not within(a[0], AB_REPLACED)]
    ab = merge(ab, parse_table(AB_OWN))
    eu = [a for a in base_accounts if not within(a[0], AB_ONLY) and not within(a[0], EU_REPLACED)]
    eu = [a for a in eu if a[0] not in (1250, 1259, 7835)]  # EU-BAS keeps computers as equipment
    eu = merge(eu, parse_table(EU_OWN))
    ne = [a for a in base_accounts if not within(a[0], NE_LEAVES_OUT)]
    ne = merge(ne, parse_table(NE_OWN))
    return {"AB.KP.xml": ab, "ABBAS.KP.xml": eu, "NE2007.KP.xml": ne}


def merge(accounts, own):
    table = dict(accounts)
    table.update(dict(own))

    def order(number):
        digits = str(number)
        return digits[:4], len(digits), digits

    return sorted(table.items(), key=lambda item: order(item[0]))


def check(base_accounts, charts):
    base = dict(base_accounts)
    problems = []
    for number, debit, credit, _ in SPLITS:
        for account in (number, debit, credit):
            if account not in base:
                problems.append(f"split {number}: {account} is not a base account")
    for file, _, types, _ in CHARTS:
        for chart_type in types:
            for number, name in charts[file]:
                mapped = map_account(number, RULES[chart_type])
                excluded = any(to == 0 and str(number).startswith(str(frm)) for frm, to, _ in RULES[chart_type])
                if mapped is None and excluded:
                    continue
                if mapped is None or find_base(mapped, base) is None:
                    problems.append(f"{file} ({chart_type}): {number} {name} reaches no base account")
    return problems


def write(path, text):
    with open(path, "w", encoding="iso-8859-1", newline="\n") as out:
        out.write(text)


def base_document(base_accounts):
    lines = ['<?xml version="1.0" encoding="ISO-8859-1"?>',
             "<!-- Baskonton: de konton som kunders konton kopplas till. -->",
             "<Accounting>",
             '  <Accounts description="Baskonton">']
    for number, name in base_accounts:
        lines.append(f"    <Account><Name>{xml_text(name)}</Name><BaseId>{number}</BaseId></Account>")
    lines += ["  </Accounts>", "</Accounting>", ""]
    return "\n".join(lines)


def rules_document():
    lines = ['<?xml version="1.0" encoding="ISO-8859-1"?>',
             "<!-- Kopplingsregler: prefix per kontoplanstyp och baskonton som delas i debet och kredit. -->",
             "<Kopplingsdata>"]
    for chart_type, rules in RULES.items():
        lines.append(f'  <Accountmap name="{chart_type}">')
        for frm, to, why in rules:
            comment = f" <!-- {xml_text(why)} -->" if why else ""
            lines.append(f'    <Mapping from="{frm}" to="{to}"/>{comment}')
        lines.append("  </Accountmap>")
    lines.append("  <DebitCredit>")
    for number, debit, credit, why in SPLITS:
        lines.append(f'    <DCMapping base="{number}" debit="{debit}" credit="{credit}"/> <!-- {xml_text(why)} -->')
    lines += ["  </DebitCredit>", "</Kopplingsdata>", ""]
    return "\n".join(lines)


def chart_document(chart_type, description, accounts):
    lines = ['<?xml version="1.0" encoding="ISO-8859-1"?>',
             "<Accounting>",
             f'  <Accounts chartOfAccountsType="{chart_type}" description="{xml_text(description)}">']
    for number, name in accounts:
        # One line per account: once AccountType is taken out, no empty line is left in its place.
        lines.append(f"    <Account><Id>{number}</Id><Name>{xml_text(name)}</Name>"
                     f"<AccountType>{account_kind(number)}</AccountType></Account>")
    lines += ["  </Accounts>", "</Accounting>", ""]
    return "\n".join(lines)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    base_accounts = parse_table(BASE_ACCOUNTS)
    numbers = [number for number, _ in base_accounts]
    if len(set(numbers)) != len(numbers):
        sys.exit("duplicate base account")
    charts = build_charts(base_accounts)
    problems = check(base_accounts, charts)
    if problems:
        sys.exit("\n".join(problems))

    write(os.path.join(folder, "baskonton.xml"), base_document(base_accounts))
    write(os.path.join(folder, "kopplingsdata.xml"), rules_document())
    for file, chart_type, _, description in CHARTS:
        write(os.path.join(folder, file), chart_document(chart_type, description, charts[file]))
    print(f"{len(base_accounts)} base accounts; "
          + ", ".join(f"{file} {len(charts[file])} accounts" for file, _, _, _ in CHARTS))


if __name__ == "__main__":
    main()
